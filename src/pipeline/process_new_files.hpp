#pragma once
// The processing of new files: every file of the input folder read in parallel for its facts, then each
// media file moved into the unsorted folder under its processed name.
#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "exiftool/command_pool.hpp"
#include "pipeline/project_folders.hpp"
#include "timeline/fact_journal.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

inline constexpr const char* FINISHED_PROCESSING_LABEL = "finished processing files";
inline constexpr const char* MOVING_FILE_LABEL = "moving file ";
inline constexpr const char* ALREADY_IN_UNSORTED_LABEL = "not moved, the unsorted folder already holds ";
// What the error of a run says of the files it left in the input folder: "3 of 120 files were not processed".
inline constexpr std::string_view FILES_NOT_PROCESSED = "were not processed";

// What the worker hands back, put back by the task in this order.
struct ProcessedFiles {
    std::vector<std::filesystem::path> new_files;  // the files left in the input folder; mostly none
    Timeline timeline;                             // with the new facts
    std::filesystem::path unsorted_folder;         // unchanged
    // Success when every file reached the unsorted folder; otherwise the error that counts and names the
    // files left in the input folder, each with its reason. The values above go back either way: the
    // files that did move are known only by their facts.
    Status left_in_input;
};

// The worker of the processing task. Reads every new file on the data-parallel pool (`process_file`),
// adds the facts of all to the timeline as one set, then moves each media file whose creation time
// can be read into the unsorted folder as "DEVICE_ID<device>TIMESTAMP<ms>-<stem>.<ext>" (the stem cut
// short where the name would be too long) and adds its MediaCreated fact. A file whose device or time
// cannot be read, or that cannot be moved, stays in the input folder, is named in `left_in_input`, and
// adds no MediaCreated fact: a fact whose file never arrived would be used up by the next sort. A move
// never replaces a file: a name already taken leaves the file where it is, and the label says so. Before
// each move the file's facts (its codes and its MediaCreated fact) are recorded in `journal`; a file whose
// facts cannot be recorded stays in the input folder. `project` names the input folder the new files were
// listed from and the output folder: an input folder that overlaps the unsorted folder or the project's
// other folders (chosen before they moved, or kept from an older run) fails the run with the error of
// check_folder_apart before any file is read. Otherwise fails only when no ExifTool process can be had
// for the moves; nothing has been moved then.
Result<ProcessedFiles> process_new_files(std::vector<std::filesystem::path> new_files,
                                         std::filesystem::path unsorted_folder, Timeline timeline,
                                         TaskProgress progress, PoolHandle pool, FactJournal journal,
                                         ProjectFolders project = {});

}  // namespace lumo
