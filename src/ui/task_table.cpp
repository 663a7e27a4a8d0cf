#include "ui/task_table.hpp"

namespace lumo::ui {

// Drawn once the panel is built; nothing is shown until then.
void draw_task_table(AppState&) {}

}  // namespace lumo::ui
