#pragma once
// The task table of the central panel: one row per listed task.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumo {
struct AppState;
class Task;
namespace ui {

void draw_task_table(AppState& state);

// The cell texts, apart from their drawing.

// The header cells: "Task", "Progress", "Elapsed", and "State", "ID" with detailed information.
std::vector<std::string> task_table_header(bool detailed);
// A percentage with one digit after the point and "%" ("42.5%").
std::string percentage_text(double percentage);
// Whole minutes (not capped) ":" seconds, each at least two digits; "--:--" without a time.
std::string elapsed_text(std::optional<std::chrono::steady_clock::duration> elapsed);
// The cells of a task's row; empty when the task is not shown (a background task without details).
std::vector<std::string> task_row_cells(const Task& task, bool detailed);

}  // namespace ui
}  // namespace lumo
