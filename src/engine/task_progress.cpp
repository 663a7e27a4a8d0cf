/*
 * Keeps a task's progress in a record that handles share, so a worker can update what the frame
 * loop reads. The counters and the finished flag are atomics, while the label and the outcome have
 * a lock each. Each call is consistent by itself, but a run of calls is not one step: a reader can
 * see a new position beside an old label.
 */
#include "engine/task_progress.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace lumo {

struct TaskProgress::Record {
    std::atomic<std::uint64_t> position{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> finished{false};

    mutable std::shared_mutex label_lock;
    std::string label;

    // The error text, the failure and the stop time are read together by the task table, so they share a lock.
    mutable std::shared_mutex outcome_lock;
    std::optional<std::string> error_text;
    std::optional<TaskFailure> failure;
    std::optional<std::chrono::steady_clock::time_point> stop_time;

    // Set once when the record is made, never changed: read without a lock.
    std::optional<std::chrono::steady_clock::time_point> start_time;
    SteadyClock clock;
};

// Leaves start_time empty, so elapsed gives nothing and neither it nor mark_finished calls the
// clock, which is not set here.
TaskProgress::TaskProgress(std::string label, std::uint64_t total) : record_(std::make_shared<Record>()) {
    record_->label = std::move(label);
    record_->total.store(total);
}

TaskProgress TaskProgress::with_start_time(std::string label, std::uint64_t total, SteadyClock clock) {
    TaskProgress progress(std::move(label), total);
    // The clock is called before it is moved into the record, and start_time is written before the
    // handle is returned, which is what lets it be read without a lock.
    progress.record_->start_time = clock();
    progress.record_->clock = std::move(clock);
    return progress;
}

std::string TaskProgress::label() const {
    std::shared_lock lock(record_->label_lock);
    return record_->label;
}

void TaskProgress::set_label(std::string label) {
    std::unique_lock lock(record_->label_lock);
    record_->label = std::move(label);
}

std::uint64_t TaskProgress::position() const {
    return record_->position.load();
}
void TaskProgress::set_position(std::uint64_t position) {
    record_->position.store(position);
}
// One atomic step, so concurrent increments are not lost. Nothing stops the position at the total.
void TaskProgress::increment() {
    record_->position.fetch_add(1);
}
std::uint64_t TaskProgress::total() const {
    return record_->total.load();
}
void TaskProgress::set_total(std::uint64_t total) {
    record_->total.store(total);
}

std::optional<std::string> TaskProgress::error_text() const {
    std::shared_lock lock(record_->outcome_lock);
    return record_->error_text;
}

void TaskProgress::set_error_text(std::string text) {
    std::unique_lock lock(record_->outcome_lock);
    record_->error_text = std::move(text);
}

// Drops the failure under the same lock, so no reader finds one left without its text midway.
void TaskProgress::clear_error_text() {
    std::unique_lock lock(record_->outcome_lock);
    record_->error_text.reset();
    record_->failure.reset();
}

std::optional<TaskFailure> TaskProgress::failure() const {
    std::shared_lock lock(record_->outcome_lock);
    return record_->failure;
}

void TaskProgress::set_failure(TaskFailure failure) {
    std::unique_lock lock(record_->outcome_lock);
    record_->failure = std::move(failure);
}

bool TaskProgress::is_finished() const {
    return record_->finished.load();
}

// The stop time is stored before the flag, so an elapsed call that sees the flag also finds the
// time. A second call moves the stop time on.
void TaskProgress::mark_finished() {
    if (record_->start_time) {
        std::unique_lock lock(record_->outcome_lock);
        record_->stop_time = record_->clock();
    }
    record_->finished.store(true);
}

// 3 of 12 gives 25.0, and 15 of 12 gives 125.0, as nothing caps it. The total is loaded once, so
// the value tested for zero is the one divided by.
double TaskProgress::percentage() const {
    const std::uint64_t total = record_->total.load();
    if (total == 0) return 0.0;
    return static_cast<double>(record_->position.load()) / static_cast<double>(total) * 100.0;
}

std::optional<std::chrono::steady_clock::duration> TaskProgress::elapsed() const {
    if (!record_->start_time) return std::nullopt;
    std::optional<std::chrono::steady_clock::time_point> stop;
    if (record_->finished.load()) {
        std::shared_lock lock(record_->outcome_lock);
        stop = record_->stop_time;
    }
    // Started at 10 s and stopped at 25 s, this stays 15 s; still running at 18 s, it is 8 s.
    return stop.value_or(record_->clock()) - *record_->start_time;
}

}  // namespace lumo
