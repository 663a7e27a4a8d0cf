#include "app/frame_loop.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/fatal.hpp"
#include "exiftool/exiftool_process.hpp"
#include "platform/installer_run.hpp"
#include "tasks/catalogue.hpp"
#include "tasks/load_timeline.hpp"
#include "update/dependency_probe.hpp"
#include "update/imagemagick_install.hpp"
#include "update/update_check.hpp"

namespace lumo {

namespace {

// The update check shares nothing with the state; nobody waits for it.
void start_update_check_thread() {
    try {
        std::thread([] { run_guarded([] { run_update_check(); }); }).detach();
    } catch (const std::system_error& error) {
        fatal(std::string("failed to create the update-check thread: ") + error.what());
    }
}

}  // namespace

AppHooks default_app_hooks() {
    AppHooks hooks;
    hooks.build_task_menu = build_task_menu;
    hooks.start_update_check = start_update_check_thread;
    hooks.make_load_timeline_task = new_load_timeline_task;
    hooks.probe_dependencies = [](AppState& state) {
        probe_dependencies(state,
                           DependencyChecks{ffmpeg_is_present, exiftool_is_present, imagemagick_is_installed,
                                            platform::an_installer_still_runs},
                           InstallTaskMakers{new_install_ffmpeg_task, new_install_exiftool_task,
                                             new_install_imagemagick_task, tell_install_still_runs});
    };
    hooks.make_setup_task = new_setup_task;
    hooks.make_rescan_task = new_discover_input_files_task;
    // Resting processes of tasks that have left the list are shut down here, under the pool's lock.
    hooks.clean_up_pool = [](AppState& state, const TaskIds& live_ids) {
        drop_orphaned_slots(*state.command_pool.pool->lock(), live_ids);
    };
    hooks.tell_failure = show_failure_dialog;
    return hooks;
}

FrameLoop::FrameLoop(AppHooks hooks, SteadyClock clock)
    : hooks_(std::move(hooks)), clock_(std::move(clock)) {}

void FrameLoop::start_up() {
    state_ = std::make_unique<AppState>();
    state_->failure_reports.set_teller(hooks_.tell_failure);
    if (hooks_.build_task_menu) state_->task_menu = hooks_.build_task_menu();
    // First in the list, so the first pass starts it before any task that uses the timeline.
    if (hooks_.make_load_timeline_task) state_->push_task(hooks_.make_load_timeline_task());
    if (hooks_.start_update_check) hooks_.start_update_check();
    if (hooks_.probe_dependencies) hooks_.probe_dependencies(*state_);
    // After the install task, if any, so that one starts first.
    if (hooks_.make_setup_task) state_->push_task(hooks_.make_setup_task());
    state_->update_tasks();
    last_poll_ = clock_();
    last_rescan_ = last_poll_;
}

void FrameLoop::step() {
    // Strictly more than the interval: a step exactly one interval later does not poll.
    if (const auto now = clock_(); now - last_poll_ > POLL_INTERVAL) poll(now);
    if (const auto now = clock_(); now - last_rescan_ > RESCAN_INTERVAL) rescan(now);
}

std::optional<std::chrono::steady_clock::time_point> FrameLoop::next_timer() const {
    if (!state_) return std::nullopt;
    return std::min(last_poll_ + POLL_INTERVAL, last_rescan_ + RESCAN_INTERVAL);
}

void FrameLoop::poll(std::chrono::steady_clock::time_point now) {
    last_poll_ = now;
    // Taken before the pass, so a task retired in this pass still holds its values until the next poll.
    const TaskIds live_ids = state_->live_task_ids();
    if (hooks_.clean_up_pool) hooks_.clean_up_pool(*state_, live_ids);
    for (AnyValHold* value : state_->orphan_released_values()) value->release_if_orphaned(live_ids);
    state_->update_tasks();
}

void FrameLoop::rescan(std::chrono::steady_clock::time_point now) {
    last_rescan_ = now;
    if (!hooks_.make_rescan_task) return;
    // A rescan still listed makes this one redundant: the refusal is dropped on purpose.
    (void)state_->add_task(hooks_.make_rescan_task());
}

}  // namespace lumo
