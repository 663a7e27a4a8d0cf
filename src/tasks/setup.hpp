#pragma once
// The workers that look after the project itself: the default project folders at start-up, and the
// empty timeline of "Clear Data".
#include <filesystem>
#include <string_view>
#include <tuple>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

inline constexpr const char* INPUT_FOLDER_NAME = "INPUT";
inline constexpr const char* UNSORTED_FOLDER_NAME = "UNSORTED";
inline constexpr const char* OUTPUT_FOLDER_NAME = "PROCESSED";

// The input, output and unsorted folders, in the order the setup task takes and puts them back.
using SetupFolders = std::tuple<std::filesystem::path, std::filesystem::path, std::filesystem::path>;

// Gives each empty folder its default place under the per-user data folder and makes sure every folder
// exists: input ("INPUT"), then unsorted ("UNSORTED"), then output ("PROCESSED"); then removes from them
// the partial copies left by a run that ended half-way through a copy. The first failure ends the
// worker; folders handled before it stay created.
Result<SetupFolders> setup_folders(std::filesystem::path input_folder, std::filesystem::path output_folder,
                                   std::filesystem::path unsorted_folder, TaskProgress& progress);

// An empty `folder` becomes `data_dir` / `name` (the label says so); then the folder is created with
// every missing folder above it, and the position rises by one.
Status set_default_folder(TaskProgress& progress, const std::filesystem::path& data_dir,
                          std::filesystem::path& folder, std::string_view name);

// A new empty timeline for "Clear Data"; the old one was dropped when the task took it.
Timeline reset_timeline(TaskProgress& progress);

}  // namespace lumo
