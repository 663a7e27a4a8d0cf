#pragma once
// The side panel: the project information and the command-pool monitor.
namespace lumo {
struct AppState;
namespace ui {

void draw_side_panel(AppState& state);

}  // namespace ui
}  // namespace lumo
