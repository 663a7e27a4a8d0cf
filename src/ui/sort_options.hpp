#pragma once
// The "Sorting Options" dialog, opened from the step-3 row while the sort options are free.
namespace lumo {
struct AppState;
namespace ui {

// Opens the dialog at the next frame.
void show_sort_options(AppState& state);
// Lays out the dialog while it is open; does nothing otherwise.
void draw_sort_options(AppState& state);

}  // namespace ui
}  // namespace lumo
