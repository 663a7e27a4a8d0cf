#include "ui/task_table.hpp"

#include <cstdio>

#include "engine/state.hpp"
#include "ui/grid.hpp"
#include "ui/widgets.hpp"

namespace lumo::ui {
namespace {

constexpr const char* TABLE_ID = "##task_table";
constexpr const char* TASK_HEADER = "Task";
constexpr const char* PROGRESS_HEADER = "Progress";
constexpr const char* ELAPSED_HEADER = "Elapsed";
constexpr const char* STATE_HEADER = "State";
constexpr const char* ID_HEADER = "ID";
constexpr const char* FINISHED_TEXT = "Finished";
constexpr const char* FULL_TEXT = "100%";
constexpr const char* WAITING_TEXT = "Waiting";
constexpr const char* FAILED_TEXT = "Failed";
constexpr const char* CANCELLED_TEXT = "Cancelled";
constexpr const char* NO_ELAPSED_TEXT = "--:--";
// A waiting row with details has six cells: the most any row holds.
constexpr int MOST_CELLS = 6;

}  // namespace

std::vector<std::string> task_table_header(bool detailed) {
    std::vector<std::string> cells{TASK_HEADER, PROGRESS_HEADER, ELAPSED_HEADER};
    if (detailed) {
        cells.emplace_back(STATE_HEADER);
        cells.emplace_back(ID_HEADER);
    }
    return cells;
}

std::string percentage_text(double percentage) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", percentage);
    return buffer;
}

std::string elapsed_text(std::optional<std::chrono::steady_clock::duration> elapsed) {
    if (!elapsed) return NO_ELAPSED_TEXT;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buffer;
}

std::vector<std::string> task_row_cells(const Task& task, bool detailed) {
    if (!detailed && task.is_background()) return {};
    std::vector<std::string> cells{std::string(task.name())};
    const TaskProgress progress = task.progress();
    if (task.is_finished()) {
        // A failed task must not pass for a finished one: its row says so and gives the reason.
        if (const auto failure = progress.failure()) {
            cells.push_back(failure->cancelled_by_user ? CANCELLED_TEXT : FAILED_TEXT);
            cells.push_back(elapsed_text(progress.elapsed()));
            cells.push_back(failure->message);
        } else {
            cells.insert(cells.end(), {FINISHED_TEXT, FULL_TEXT, ""});
        }
    } else if (task.is_running()) {
        cells.push_back(percentage_text(progress.percentage()));
        cells.push_back(elapsed_text(progress.elapsed()));
        cells.push_back(progress.label());
    } else {
        cells.insert(cells.end(), {WAITING_TEXT, NO_ELAPSED_TEXT, percentage_text(0.0)});
        if (detailed) cells.push_back(progress.label());
    }
    if (detailed) cells.push_back(short_task_id(task.id()));
    return cells;
}

void draw_task_table(AppState& state) {
    const bool detailed = state.show_detailed_info;
    Grid grid(TABLE_ID, MOST_CELLS);
    for (const std::string& cell : task_table_header(detailed)) {
        grid.next_cell();
        strong(cell);
    }
    grid.end_row();
    for (const auto& task : state.tasks) {
        const std::vector<std::string> cells = task_row_cells(*task, detailed);
        if (cells.empty()) continue;
        for (const std::string& cell : cells) {
            grid.next_cell();
            text(cell);
        }
        grid.end_row();
    }
}

}  // namespace lumo::ui
