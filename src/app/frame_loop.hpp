#pragma once
// Start-up and the timed part of the frame step: the half-second poll of the task engine and the
// five-second rescan of the input folder. The window and the drawing stay in app.cpp.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "engine/state.hpp"

namespace lumo {

inline constexpr std::chrono::milliseconds POLL_INTERVAL{500};
inline constexpr std::chrono::seconds RESCAN_INTERVAL{5};

// The pieces of start-up and of the frame step that live elsewhere. An absent hook is skipped.
struct AppHooks {
    std::function<TaskList()> build_task_menu;
    // Started once; the thread it starts shares nothing with AppState.
    std::function<void()> start_update_check;
    // The task that reads back the saved timeline; queued before any other, so no task sees the timeline
    // before it is read.
    std::function<std::unique_ptr<Task>()> make_load_timeline_task;
    // Queues at most one install task with push_task.
    std::function<void(AppState&)> probe_dependencies;
    std::function<std::unique_ptr<Task>()> make_setup_task;
    // A new input-folder rescan task, added at each rescan.
    std::function<std::unique_ptr<Task>()> make_rescan_task;
    // Shuts down the resting ExifTool processes of owners not in the live ids, under the pool's lock.
    std::function<void(AppState&, const TaskIds& live_ids)> clean_up_pool;
    // Tells the user of a failed task; it must not hold up the frame loop.
    FailureTeller tell_failure;
};

// The hooks of the real program, as far as their pieces exist.
AppHooks default_app_hooks();

class FrameLoop {
public:
    FrameLoop(AppHooks hooks, SteadyClock clock);

    // Builds the state, queues the read-back of the saved timeline, starts the update check, probes the
    // outside programs, queues the setup task, runs one engine pass and starts both timers.
    void start_up();
    // The poll and then the rescan, each when its own interval has strictly passed.
    void step();

    // Null before start_up.
    AppState* state() { return state_.get(); }

    // The instant after which the next step runs the poll or the rescan, whichever comes first; none
    // before start_up. A step at that very instant still runs neither: the intervals must be exceeded.
    std::optional<std::chrono::steady_clock::time_point> next_timer() const;

private:
    void poll(std::chrono::steady_clock::time_point now);
    void rescan(std::chrono::steady_clock::time_point now);

    AppHooks hooks_;
    SteadyClock clock_;
    std::unique_ptr<AppState> state_;
    std::chrono::steady_clock::time_point last_poll_;
    std::chrono::steady_clock::time_point last_rescan_;
};

}  // namespace lumo
