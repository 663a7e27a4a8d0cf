#include "ui/main_window.hpp"

#include <imgui.h>

#include "base/site_urls.hpp"
#include "engine/state.hpp"
#include "ui/panels.hpp"
#include "ui/side_panel.hpp"
#include "ui/sort_options.hpp"
#include "ui/step_rows.hpp"
#include "ui/task_table.hpp"
#include "ui/widgets.hpp"
#include "update/update_check.hpp"

namespace lumo::ui {

void draw_bottom_bar(bool& show_detailed_info) {
    checkbox(SHOW_DETAILED_INFO_TEXT, show_detailed_info);
    // Read after the checkbox, so a click shows or hides the version in the same frame.
    if (show_detailed_info) {
        ImGui::SameLine();
        text(CURRENT_VERSION);
    }
    ImGui::SameLine();
    hyperlink(PRODUCT_SITE_URL);
}

void draw_main_window(AppState& state) {
    PanelLayout layout;
    // The bottom panel comes first, so the flag it flips is seen by every other panel of the same frame.
    if (layout.begin_bottom(BOTTOM_PANEL_ID, BAR_MIN_HEIGHT)) draw_bottom_bar(state.show_detailed_info);
    layout.end();
    if (layout.begin_top(TOP_PANEL_ID, BAR_MIN_HEIGHT)) draw_top_panel(state);
    layout.end();
    if (layout.begin_left(SIDE_PANEL_ID, SIDE_PANEL_WIDTH, SIDE_PANEL_MIN_WIDTH)) draw_side_panel(state);
    layout.end();
    if (layout.begin_central(CENTRAL_PANEL_ID)) draw_task_table(state);
    layout.end();
    draw_sort_options(state);
}

}  // namespace lumo::ui
