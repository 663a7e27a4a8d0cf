#include "state.hpp"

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
        if (!task->progress().error_text()) {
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
                progress.mark_finished();
            } else if (task->is_finished()) {
                progress.clear_error_text();
                progress.set_label(FINISHED_LABEL);
                progress.mark_finished();
            }
            continue;
        }
        Status started = task->start(*this);
        if (!started) {
            task->progress().set_label(started.error().message());
            task->cancel(*this);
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
