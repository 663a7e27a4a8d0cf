#pragma once
// The worker of the restart task: starts a new instance of the program through PowerShell and ends
// this process with status 0, so the new instance finds what was just installed.
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "engine/task_progress.hpp"

namespace lumo {

inline constexpr const char* RESTART_LABEL = "shutting down...";

// "Start-Process '" + the path with its quotes doubled + "'".
std::string restart_command_text(const std::string& program_path);

// Returns only with an error ("Failed to get current exe path", "Failed to restart"); otherwise the
// process has ended.
Status restart_program(TaskProgress progress);
// The same, restarting `program` in place of the running program's own executable (tests).
Status restart_program(TaskProgress progress, const std::filesystem::path& program);

}  // namespace lumo
