#include "platform/open_path.hpp"

#include "platform/process.hpp"

namespace lumo::platform {

namespace {

constexpr const char* OPENER = "xdg-open";

}  // namespace

void open_path(std::string_view target) {
    (void)try_open_path(target);
}

Status try_open_path(std::string_view target) {
    if (target.empty()) return {};
    ProcessRequest request;
    request.program = OPENER;
    // A relative path starting with '-' would be read as an option: "./" keeps it a path to the same file.
    request.args.push_back(target.starts_with('-') ? "./" + std::string(target) : std::string(target));
    request.stdin_mode = StreamMode::Discard;
    request.stdout_mode = StreamMode::Discard;
    request.stderr_mode = StreamMode::Discard;
    request.no_console = true;
    request.detached = true;
    // The Child goes out of scope here: a detached child is handed to the background reaper.
    Result<Child> child = start_process(request);
    if (!child) return fail(child.error());
    return {};
}

}  // namespace lumo::platform
