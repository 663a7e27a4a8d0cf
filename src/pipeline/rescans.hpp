#pragma once
// The workers that list a project folder afresh and that let the user choose the input or output folder.
#include <filesystem>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "pipeline/project_folders.hpp"

namespace lumo {

inline constexpr const char* NO_FOLDER_PICKED_ERROR = "no file was picked to be input";
inline constexpr const char* NEW_INPUT_FOLDER_TITLE = "new input folder";
inline constexpr const char* NEW_OUTPUT_FOLDER_TITLE = "new output folder";

// The folder, unchanged, and its new listing, which replaces the old list whole.
using RescanValues = std::tuple<std::filesystem::path, std::vector<std::filesystem::path>>;

// Lists `folder` with list_files, leaving out the partial copies of the program's own copies; a listing
// error ends the worker with that error. On success the position rises by one.
Result<RescanValues> rescan_folder(std::filesystem::path folder, TaskProgress& progress);

// Asks for a new input folder, opening the picker in the current one unless it is empty. The folder is
// neither created nor listed here: the rescan that follows lists it. A folder that overlaps the project's
// own folders (see check_folder_apart) is refused with the error that names both; `project.input` is
// not looked at.
Result<std::filesystem::path> pick_input_folder(std::filesystem::path current_folder, TaskProgress& progress,
                                                const ProjectFolders& project = {});

// Asks for a new output folder; the picker opens where the system chooses. A folder that overlaps the
// project's own folders (see check_folder_apart) is refused with the error that names both.
Result<std::filesystem::path> pick_output_folder(TaskProgress& progress, const ProjectFolders& project = {});

}  // namespace lumo
