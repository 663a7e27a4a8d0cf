#pragma once
// The task table of the central panel: one row per listed task.
namespace lumo {
struct AppState;
namespace ui {

void draw_task_table(AppState& state);

}  // namespace ui
}  // namespace lumo
