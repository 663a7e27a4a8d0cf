#pragma once
// The sort as the worker of its task: the pool's ExifTool for the device level, the held values in and
// out.
#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "exiftool/command_pool.hpp"
#include "pipeline/project_folders.hpp"
#include "timeline/save_location_options.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

// Sorts the files the timeline's MediaCreated facts name into the output folder, with one ExifTool
// process taken from the pool for the whole walk and given back at its end. The process is dropped (shut
// down) when the sort fails. A file that could not be moved fails the sort after its walk, which names
// every such file; so does one whose folder in the tree leads into a folder of `project`.
Status sort_into_output(Timeline& timeline, const std::filesystem::path& output_folder,
                        TaskProgress& progress, const SaveLocationOptions& options, const PoolHandle& pool,
                        const ProjectFolders& project = {});

// The reason given for a file of the unsorted folder that no fact of the timeline names.
inline constexpr const char* NO_FACT_NAMES_FILE = "the timeline holds no fact of this file";

// What the sort puts back: no unsorted files (the rescan that follows finds what is left), the output
// folder and the options as they came, and the sorted timeline.
struct SortedFiles {
    std::vector<std::filesystem::path> unsorted_files;
    std::filesystem::path output_folder;
    Timeline timeline;
    SaveLocationOptions save_location_options;
    // Success when every listed file was named by a fact; otherwise the error that counts and names the
    // others, which the sort could not place. The values above go back either way.
    Status unnamed_files;
};

// The worker of the sort task. `listed` is the listing of the unsorted folder the user was shown: each of
// its files still there that no fact names is told, never passed over in silence. An output folder that
// overlaps the project's folders (chosen before they moved, or kept from an older run) fails the sort
// before anything moves, with the error of check_folder_apart. On failure none of the values comes
// back: the timeline falls back to the one held before the sort.
Result<SortedFiles> sort_processed_files(std::filesystem::path output_folder, Timeline timeline,
                                         SaveLocationOptions save_location_options, TaskProgress progress,
                                         PoolHandle pool,
                                         const std::vector<std::filesystem::path>& listed = {},
                                         const ProjectFolders& project = {});

}  // namespace lumo
