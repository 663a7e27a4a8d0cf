#pragma once
// Telling the user of failed tasks. A task's row is retired at the next poll, so a failure also goes to a
// report that stays until the user has seen it: an error dialog that does not hold up the frame loop.
#include <functional>
#include <string>
#include <unordered_map>

#include "base/error.hpp"

namespace lumo {

class Task;

inline constexpr const char* TASK_FAILED_TITLE = "Task Failed";
inline constexpr const char* TASK_FAILED_START = "The task \"";
inline constexpr const char* TASK_FAILED_END = "\" failed:\n\n";
inline constexpr const char* TASK_REFUSED_END = "\" could not start:\n\n";

struct FailureReport {
    std::string title;
    std::string text;
    friend bool operator==(const FailureReport&, const FailureReport&) = default;
};

using FailureTeller = std::function<void(const FailureReport&)>;

// Shows the report as a native error dialog on a detached thread of its own, so the window keeps drawing
// while the dialog waits for the user.
void show_failure_dialog(const FailureReport& report);

// Decides which failures the user is told of, and tells them through the teller. Frame-loop thread only.
class FailureReports {
public:
    void set_teller(FailureTeller teller) { tell_ = std::move(teller); }

    // `task` ended with `error`, or its start was refused with it. The user's own cancel and an error a
    // dialog has already shown are not told, nor a background task's refused start (it comes round again).
    // A background task's failure is told once while it keeps failing the same way: a rescan that fails
    // every five seconds is told again only after it has once succeeded or fails otherwise.
    void failed(const Task& task, const Error& error, bool refused);
    // `task` ended without an error.
    void completed(const Task& task);

private:
    FailureTeller tell_;
    // Per background task name, the report last told.
    std::unordered_map<std::string, std::string> told_background_;
};

}  // namespace lumo
