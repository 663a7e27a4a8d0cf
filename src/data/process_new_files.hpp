#pragma once
// The processing of new files: every file of the input folder read in parallel for its facts, then each
// media file moved into the unsorted folder under its processed name.
#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "data/command_pool.hpp"
#include "data/timeline.hpp"
#include "engine/task_progress.hpp"

namespace lumo {

inline constexpr const char* FINISHED_PROCESSING_LABEL = "finished processing files";
inline constexpr const char* MOVING_FILE_LABEL = "moving file ";
inline constexpr const char* ALREADY_IN_UNSORTED_LABEL = "not moved, the unsorted folder already holds ";

// What the worker hands back, put back by the task in this order.
struct ProcessedFiles {
    std::vector<std::filesystem::path> new_files;  // empty: every file has been seen
    Timeline timeline;                             // with the new facts
    std::filesystem::path unsorted_folder;         // unchanged
};

// The worker of the processing task. Reads every new file on the data-parallel pool (`process_file`),
// adds the facts of all to the timeline as one set, then moves each media file whose creation time
// can be read into the unsorted folder as "DEVICE_ID<device>TIMESTAMP<ms>-<stem>.<ext>" and adds its
// MediaCreated fact. A move never replaces a file: a name already taken leaves the file where it is,
// and the label says so. Fails only when no ExifTool process can be had for the moves; nothing has
// been moved then.
Result<ProcessedFiles> process_new_files(std::vector<std::filesystem::path> new_files,
                                         std::filesystem::path unsorted_folder, Timeline timeline,
                                         TaskProgress progress, PoolHandle pool);

}  // namespace lumo
