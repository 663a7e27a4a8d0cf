#include "engine/state.hpp"

#include <algorithm>

namespace lumo {

Status AppState::add_task(std::unique_ptr<Task> task) {
    const std::string_view name = task->name();
    const bool listed = std::any_of(tasks.begin(), tasks.end(),
                                    [&](const std::unique_ptr<Task>& t) { return t->name() == name; });
    if (listed) return fail(TASK_EXISTS_ERROR);
    tasks.push_back(std::move(task));
    return {};
}

void AppState::push_task(std::unique_ptr<Task> task) {
    tasks.push_back(std::move(task));
}

namespace {

// A refused start waits, rather than fails, when the task is the user's and nothing that holds its values is
// another running task of the user's: background tasks and ended tasks give their values back within a
// pass or two, and a click must not be lost to them.
bool waits_for_background(const Task& refused, const TaskList& listed) {
    if (refused.is_background()) return false;
    const TaskIds blockers = refused.blockers();
    if (blockers.empty()) return false;
    return std::none_of(listed.begin(), listed.end(), [&](const std::unique_ptr<Task>& task) {
        return blockers.contains(task->id()) && !task->is_background() && !task->is_finished();
    });
}

TaskFailure failure_of(const Error& error) {
    return {error.message(), error.telling() == Telling::cancelled_by_user};
}

}  // namespace

void AppState::update_tasks() {
    // Retire first, so a finished task's follow-ups start only after the values it put back are Free,
    // in the pass after the one that finished it.
    TaskList follow_ups;
    TaskList kept;
    kept.reserve(tasks.size());
    for (auto& task : tasks) {
        if (!task->is_finished()) {
            kept.push_back(std::move(task));
            continue;
        }
        // A refused start records no error text, so a refused task still queues its follow-ups.
        if (!task->progress().error_text() || task->follows_up_after_failure()) {
            for (auto& next : task->follow_ups()) follow_ups.push_back(std::move(next));
        }
    }
    tasks = std::move(kept);
    for (auto& next : follow_ups) tasks.push_back(std::move(next));

    // The walk has the list to itself: start and finish see AppState without it.
    TaskList walking = std::move(tasks);
    tasks.clear();
    for (auto& task : walking) {
        if (task->is_finished()) continue;
        if (task->is_running()) {
            Status finished = task->finish(*this);
            TaskProgress progress = task->progress();
            if (!finished) {
                progress.set_error_text(finished.error().full_report());
                progress.set_failure(failure_of(finished.error()));
                progress.mark_finished();
                failure_reports.failed(*task, finished.error(), false);
            } else if (task->is_finished()) {
                progress.clear_error_text();
                progress.set_label(FINISHED_LABEL);
                progress.mark_finished();
                failure_reports.completed(*task);
            }
            continue;
        }
        Status started = task->start(*this);
        if (!started) {
            // Still queued: its start is called again at the next pass.
            if (waits_for_background(*task, walking)) continue;
            TaskProgress progress = task->progress();
            progress.set_label(started.error().message());
            progress.set_failure(failure_of(started.error()));
            task->cancel(*this);
            failure_reports.failed(*task, started.error(), true);
        }
    }
    tasks = std::move(walking);
}

TaskIds AppState::live_task_ids() const {
    TaskIds ids;
    for (const auto& task : tasks) ids.insert(task->id());
    return ids;
}

std::vector<AnyValHold*> AppState::orphan_released_values() {
    return {&timeline,       &input_folder, &output_folder,        &unsorted_folder,
            &unsorted_files, &new_files,    &save_location_options};
}

}  // namespace lumo
