#pragma once
// The progress record a task shares with its worker thread: the task table reads it every frame while the
// worker writes it. Copies are handles on one record.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"

namespace lumo {

// Why a finished task did not complete, as its row in the task table shows it.
struct TaskFailure {
    std::string message;  // the top message of its error or of its start's refusal
    bool cancelled_by_user = false;
    friend bool operator==(const TaskFailure&, const TaskFailure&) = default;
};

class TaskProgress {
public:
    // A record without a start time: it never shows an elapsed time.
    explicit TaskProgress(std::string label = {}, std::uint64_t total = 0);

    // A record whose start time is now on `clock`; the elapsed time runs until it is marked finished.
    static TaskProgress with_start_time(std::string label, std::uint64_t total,
                                        SteadyClock clock = system_steady_clock());

    std::string label() const;
    void set_label(std::string label);

    std::uint64_t position() const;
    void set_position(std::uint64_t position);
    void increment();  // raises the position by one, atomically
    std::uint64_t total() const;
    void set_total(std::uint64_t total);

    std::optional<std::string> error_text() const;
    void set_error_text(std::string text);
    // Clears the error text and the failure.
    void clear_error_text();

    // Absent while the task has not failed, and for a task that completed.
    std::optional<TaskFailure> failure() const;
    void set_failure(TaskFailure failure);

    bool is_finished() const;
    // Sets the finished mark, and the stop time when the record has a start time.
    void mark_finished();

    // position ÷ total × 100; 0 when the total is 0; not clamped, so a worker that overshoots shows it.
    double percentage() const;
    // Absent without a start time; else up to the stop time once finished, up to now before.
    std::optional<std::chrono::steady_clock::duration> elapsed() const;

    // True when both handles lead to the same record.
    bool shares_record_with(const TaskProgress& other) const { return record_ == other.record_; }

private:
    struct Record;
    explicit TaskProgress(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    std::shared_ptr<Record> record_;
};

}  // namespace lumo
