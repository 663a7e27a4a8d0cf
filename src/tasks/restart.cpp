#include "tasks/restart.hpp"

#include <cstdlib>

#include "platform/exit.hpp"
#include "platform/powershell.hpp"
#include "platform/process.hpp"
#include "platform/project_lock.hpp"
#include "update/user_path.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* OWN_EXE_LINK = "/proc/self/exe";
constexpr const char* EXE_PATH_FAILED = "Failed to get current exe path";
constexpr const char* RESTART_FAILED = "Failed to restart";
constexpr const char* POWERSHELL = "powershell";
constexpr const char* COMMAND = "-Command";
constexpr const char* START_HEAD = "Start-Process '";
constexpr const char* START_TAIL = "'";
constexpr const char* PATH_VARIABLE = "PATH";

}  // namespace

std::string restart_command_text(const std::string& program_path) {
    return START_HEAD + platform::escape_powershell_single_quoted(program_path) + START_TAIL;
}

Status restart_program(TaskProgress progress) {
    progress.set_label(RESTART_LABEL);
    std::error_code error;
    const fs::path own = fs::read_symlink(OWN_EXE_LINK, error);
    if (error) return fail(Error(error.message()).context(EXE_PATH_FAILED));
    return restart_program(std::move(progress), own);
}

Status restart_program(TaskProgress progress, const fs::path& program) {
    progress.set_label(RESTART_LABEL);
    platform::ProcessRequest request;
    request.program = POWERSHELL;
    request.args = {COMMAND, restart_command_text(program.native())};
    // The new instance inherits our environment, not the stored user PATH: without the folders this run
    // put there it would not find what was just installed, and would offer to install it again.
    if (!added_path_folders().empty()) {
        const char* current = std::getenv(PATH_VARIABLE);
        request.environment.emplace_back(PATH_VARIABLE, path_with_added_folders(current ? current : ""));
    }
    // Its own session, so nothing of ours going away takes it along.
    request.detached = true;
    // The new copy takes the project as it starts, while this one may still be on its way out.
    const bool held = platform::let_go_of_project_lock();
    auto child = platform::start_process(request);
    if (!child) {
        if (held) (void)platform::take_project_lock();
        return fail(child.error().context(RESTART_FAILED));
    }
    child->detach();
    platform::exit_process(0);
}

}  // namespace lumo
