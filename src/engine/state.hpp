#pragma once
// The application state and its task registry. It belongs to the frame-loop thread and has no lock:
// workers get only what a task's start hands them.
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "engine/failure_reports.hpp"
#include "engine/task.hpp"
#include "engine/val_hold.hpp"
// The state owns the shared ExifTool pool for the whole run: a data type it must hold.
#include "exiftool/command_pool.hpp"
// The journal of the facts of moved files, which the state remembers while it waits to be set aside.
#include "timeline/fact_journal.hpp"
#include "timeline/save_location_options.hpp"
// The timeline is one of the state's held values: a data type it must own.
#include "timeline/timeline.hpp"

namespace lumo {

inline constexpr const char* TASK_EXISTS_ERROR = "task already exists";
inline constexpr const char* FINISHED_LABEL = "finished";

// The keys of the held-value files.
inline constexpr const char* KEY_INPUT_FOLDER = "input_folder";
inline constexpr const char* KEY_UNSORTED_FOLDER = "unsorted_folder";
inline constexpr const char* KEY_OUTPUT_FOLDER = "output_folder";
inline constexpr const char* KEY_NEW_FILES = "new_files";
inline constexpr const char* KEY_UNSORTED_FILES = "unsorted_files";
inline constexpr const char* KEY_TIMELINE = "timeline";
inline constexpr const char* KEY_SAVE_LOCATION_OPTIONS = "save_location_options";

// The timeline's display copy: an independent deep copy with fresh hash seeds.
inline Timeline copy_for_display(const Timeline& timeline) {
    return clone_timeline(timeline);
}

// A large timeline takes tens of milliseconds to free: not on the frame-loop thread.
inline void discard_value(Timeline&& timeline) {
    free_off_thread(std::move(timeline));
}

struct AppState {
    TaskList tasks;      // queued, running and finished tasks, in the order they were added
    TaskList task_menu;  // the ready-made tasks the Tasks menu offers
    // The shared ExifTool pool (owner 0; the processing and sort tasks make handles with their own id),
    // and the side panel's snapshot of it over the same pool. The pool comes first: the monitor is made on it.
    PoolHandle command_pool = new_command_pool();
    PoolMonitor pool_monitor = new_pool_monitor(command_pool.pool, 0, std::chrono::steady_clock::now());
    ValHold<std::filesystem::path> input_folder;
    ValHold<std::filesystem::path> unsorted_folder;
    ValHold<std::filesystem::path> output_folder;
    ValHold<std::vector<std::filesystem::path>> new_files;
    ValHold<std::vector<std::filesystem::path>> unsorted_files;
    ValHold<Timeline> timeline{empty_timeline()};
    ValHold<SaveLocationOptions> save_location_options;
    bool show_detailed_info = false;
    // The fact journal found with records that do not read, while it waits at its name for timeline.json
    // to hold the facts of the records that do: every give-back of the timeline then sets it aside rather
    // than removing it.
    std::optional<UnreadJournal> unread_journal;
    // Tells the user of the failures of the engine's passes.
    FailureReports failure_reports;

    // Appends `task` unless a listed task (finished ones included) has the same name; else TASK_EXISTS_ERROR
    // and the task is destroyed.
    Status add_task(std::unique_ptr<Task> task);
    // Appends `task` unchecked.
    void push_task(std::unique_ptr<Task> task);
    // One pass of the engine: retire the finished tasks (queueing the follow-ups of those without an error
    // text), append the follow-ups, then finish the running tasks and start the queued ones, in list order.
    // A task that fails, or whose start is refused, records its failure and is told through
    // `failure_reports`; a task the user started that only background tasks hold up waits for a later pass.
    void update_tasks();

    // The ids of every listed task, finished ones included.
    TaskIds live_task_ids() const;
    // The held values the poll frees once their holder has left the list, in the order it frees them.
    // The sort options are among them: a sort that failed must not lock the options until restart.
    std::vector<AnyValHold*> orphan_released_values();
};

}  // namespace lumo
