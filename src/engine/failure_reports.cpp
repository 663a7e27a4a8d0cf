#include "engine/failure_reports.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "base/fatal.hpp"
#include "engine/task.hpp"
#include "platform/dialogs.hpp"

namespace lumo {

void show_failure_dialog(const FailureReport& report) {
    try {
        std::thread([report] {
            run_guarded([&] {
                platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, report.title,
                                         report.text);
            });
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread of its own the dialog would freeze the window: the report goes where a dialog
        // that cannot appear puts it.
        std::fprintf(stderr, "%s\n%s\n", report.title.c_str(), report.text.c_str());
    }
}

void FailureReports::failed(const Task& task, const Error& error, bool refused) {
    if (error.telling() != Telling::tell) return;
    const std::string report = error.full_report();
    if (task.is_background()) {
        // A background start that found its values in use is tried again at its next turn: no failure.
        if (refused) return;
        auto [told, first] = told_background_.try_emplace(std::string(task.name()), report);
        if (!first && told->second == report) return;
        told->second = report;
    }
    if (!tell_) return;
    tell_(FailureReport{TASK_FAILED_TITLE, TASK_FAILED_START + std::string(task.name()) +
                                               (refused ? TASK_REFUSED_END : TASK_FAILED_END) + report});
}

void FailureReports::completed(const Task& task) {
    if (task.is_background()) told_background_.erase(std::string(task.name()));
}

}  // namespace lumo
