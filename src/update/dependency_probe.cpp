#include "update/dependency_probe.hpp"

#include "platform/process.hpp"

namespace lumo {

void probe_dependencies(AppState& state, const DependencyChecks& checks, const InstallTaskMakers& installs) {
    bool missing_found = false;
    auto offer = [&](const std::function<std::unique_ptr<Task>()>& make_install) {
        if (!missing_found && make_install) state.push_task(make_install());
        missing_found = true;
    };
    if (checks.ffmpeg_is_present && !checks.ffmpeg_is_present()) offer(installs.ffmpeg);
    if (checks.exiftool_is_present && !checks.exiftool_is_present()) offer(installs.exiftool);
    // Always asked, even when an install is already offered.
    if (checks.imagemagick_is_installed && !checks.imagemagick_is_installed()) offer(installs.imagemagick);
}

bool ffmpeg_is_present() {
    platform::ProcessRequest request;
    request.program = "ffmpeg";
    request.args = {"-version"};
    request.stdout_mode = platform::StreamMode::Discard;
    request.stderr_mode = platform::StreamMode::Discard;
    request.no_console = true;
    // A program that does not answer in time counts as missing: a hanging FFmpeg must not keep
    // "loading..." on screen forever.
    auto ran = platform::run_and_wait(request, PROBE_TIMEOUT);
    return ran && ran->status.success();
}

}  // namespace lumo
