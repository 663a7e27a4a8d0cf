#pragma once
// The thirteen task types: what each takes from the project state, which worker it runs, what it puts
// back and which tasks follow it. The engine's shared patterns live in task.hpp.
#include <memory>

#include "engine/task.hpp"

namespace lumo {

inline constexpr const char* REFUSED_SETUP = "Not all values are available for setup";
inline constexpr const char* REFUSED_BUSY = "not all of the values are available";
inline constexpr const char* REFUSED_NEW_FILES_IN_USE = "list of new files is being used";
inline constexpr const char* WAITING_FOR_PROCESSES = "waiting for all processes to be finished";
inline constexpr const char* EXIFTOOL_MISSING_TITLE = "ExifTool Is Not Installed";
inline constexpr const char* EXIFTOOL_MISSING_TEXT = "This function relies on ExifTool.\nPlease Install it from ";
inline constexpr const char* EXIFTOOL_MISSING_ERROR = "exif tool is not installed";

std::unique_ptr<Task> new_setup_task();
std::unique_ptr<Task> new_restart_task();
std::unique_ptr<Task> new_reset_data_task();
std::unique_ptr<Task> new_install_ffmpeg_task();
std::unique_ptr<Task> new_install_imagemagick_task();
std::unique_ptr<Task> new_install_exiftool_task();
std::unique_ptr<Task> new_process_input_files_task();
std::unique_ptr<Task> new_import_media_task(bool from_files = false);
std::unique_ptr<Task> new_change_input_folder_task();
std::unique_ptr<Task> new_change_output_folder_task();
std::unique_ptr<Task> new_sort_processed_files_task();
std::unique_ptr<Task> new_discover_input_files_task();
std::unique_ptr<Task> new_discover_unsorted_files_task();

// The eleven ready-made tasks of the Tasks menu, each with a new id, in the menu's order.
TaskList build_task_menu();

}  // namespace lumo
