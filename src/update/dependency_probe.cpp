#include "update/dependency_probe.hpp"

#include "base/program_title.hpp"
#include "platform/dialogs.hpp"
#include "platform/process.hpp"

namespace lumo {

void probe_dependencies(AppState& state, const DependencyChecks& checks, const InstallTaskMakers& installs) {
    const std::function<std::unique_ptr<Task>()>* first_missing = nullptr;
    auto note_missing = [&](const std::function<std::unique_ptr<Task>()>& make_install) {
        if (!first_missing) first_missing = &make_install;
    };
    if (checks.ffmpeg_is_present && !checks.ffmpeg_is_present()) note_missing(installs.ffmpeg);
    if (checks.exiftool_is_present && !checks.exiftool_is_present()) note_missing(installs.exiftool);
    // Always asked, even when a program is already found missing.
    if (checks.imagemagick_is_installed && !checks.imagemagick_is_installed())
        note_missing(installs.imagemagick);
    if (!first_missing) return;
    // An install that an earlier run left to finish may be installing this very program: a second one would
    // meet the package manager's lock and be told as failed, and the restart after it would ask again.
    if (checks.install_still_runs && checks.install_still_runs()) {
        if (installs.tell_install_still_runs) installs.tell_install_still_runs();
        return;
    }
    if (*first_missing) state.push_task((*first_missing)());
}

void tell_install_still_runs() {
    platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::Ok, PROGRAM_TITLE,
                             INSTALL_RUNS_TEXT);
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
