#pragma once
// The "Sorting Options" dialog, opened from the step-3 row while the sort options are free.
#include <string>
#include <string_view>

namespace lumo {
struct AppState;
struct SaveLocationOptions;
namespace ui {

// Opens the dialog at the next frame.
void show_sort_options(AppState& state);
// Lays out the dialog while it is open; does nothing otherwise.
void draw_sort_options(AppState& state);

// Where the options put a recording, as the dialog shows it: the output folder with forward slashes,
// one placeholder per level that is switched on, in the order the tree nests them, then the file name.
std::string save_path_preview(std::string_view output_folder, const SaveLocationOptions& options);

}  // namespace ui
}  // namespace lumo
