#include "ui/task_table.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/state.hpp"
#include "ui/fonts.hpp"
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
constexpr std::size_t MOST_CELLS = 6;

// Narrows the widest columns, never below their floors, until the widths add up to no more than `room`:
// the toolkit would otherwise squeeze the last columns, headers and all, to make room for a long label.
// What no longer fits in a column is cut at its edge.
void fit_into(std::array<float, MOST_CELLS>& widths, const std::array<float, MOST_CELLS>& floors,
              float room) {
    float excess = -room;
    for (const float width : widths) excess += width;
    while (excess > 0.0f) {
        std::size_t widest = MOST_CELLS;
        float next = 0.0f;  // the width of the widest other column
        for (std::size_t i = 0; i < MOST_CELLS; ++i) {
            if (widths[i] <= floors[i]) continue;
            if (widest == MOST_CELLS || widths[i] > widths[widest]) widest = i;
        }
        if (widest == MOST_CELLS) return;
        for (std::size_t i = 0; i < MOST_CELLS; ++i) {
            if (i != widest) next = std::max(next, widths[i]);
        }
        // Down to the next widest, so that the widest give way together; a tie gives at once.
        const float spare = widths[widest] - std::max(floors[widest], next);
        const float given = std::min(excess, spare > 0.0f ? spare : widths[widest] - floors[widest]);
        widths[widest] -= given;
        excess -= given;
    }
}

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
    const std::vector<std::string> header = task_table_header(detailed);
    std::vector<std::vector<std::string>> rows;
    for (const auto& task : state.tasks) {
        std::vector<std::string> cells = task_row_cells(*task, detailed);
        if (!cells.empty()) rows.push_back(std::move(cells));
    }

    // Each column as wide as its widest cell of this very frame: a width fitted to the frame before would
    // let a new row's longer text run under the next cell for a frame.
    std::array<float, MOST_CELLS> widths{};
    const auto widen = [&widths](std::size_t column, const std::string& cell) {
        widths[column] = std::max(widths[column], std::ceil(ImGui::CalcTextSize(cell.c_str()).x));
    };
    ImGui::PushFont(strong_font());
    for (std::size_t i = 0; i < header.size(); ++i) widen(i, header[i]);
    ImGui::PopFont();
    // A header always reads whole; a cell wider than the room gives way down to it.
    const std::array<float, MOST_CELLS> header_widths = widths;
    for (const auto& cells : rows) {
        for (std::size_t i = 0; i < cells.size(); ++i) widen(i, cells[i]);
    }
    fit_into(widths, header_widths,
             ImGui::GetContentRegionAvail().x - ImGui::GetStyle().CellPadding.x * 2.0f * MOST_CELLS);
    std::array<GridColumn, MOST_CELLS> columns;
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = GridColumn::fixed(widths[i]);

    Grid grid(TABLE_ID, columns);
    for (const std::string& cell : header) {
        grid.next_cell();
        strong(cell);
    }
    grid.end_row();
    for (const auto& cells : rows) {
        for (const std::string& cell : cells) {
            grid.next_cell();
            text(cell);
        }
        grid.end_row();
    }
}

}  // namespace lumo::ui
