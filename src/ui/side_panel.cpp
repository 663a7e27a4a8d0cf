#include "ui/side_panel.hpp"

namespace lumo::ui {

// Drawn once the panel is built; nothing is shown until then.
void draw_side_panel(AppState&) {}

}  // namespace lumo::ui
