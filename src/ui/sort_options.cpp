#include "ui/sort_options.hpp"

namespace lumo::ui {

// The dialog is built separately; until then the step-3 row cannot open it.
void show_sort_options(AppState&) {}
void draw_sort_options(AppState&) {}

}  // namespace lumo::ui
