#pragma once
// The main window: four panels laid out again in every frame from the project state, and the bottom bar.
namespace lumo {
struct AppState;
namespace ui {

inline constexpr const char* SHOW_DETAILED_INFO_TEXT = "show detailed info";

// The panels' ids within the toolkit; they only keep the panels apart.
inline constexpr const char* BOTTOM_PANEL_ID = "##bottom_panel";
inline constexpr const char* TOP_PANEL_ID = "##top_panel";
inline constexpr const char* SIDE_PANEL_ID = "##side_panel";
inline constexpr const char* CENTRAL_PANEL_ID = "##central_panel";

// Sizes in points.
inline constexpr float BAR_MIN_HEIGHT = 20.0f;
inline constexpr float SIDE_PANEL_WIDTH = 200.0f;
inline constexpr float SIDE_PANEL_MIN_WIDTH = 96.0f;

// The whole interface of one frame: bottom bar, top panel, side panel, task table, then the sort options
// dialog over everything. Call between ImGui::NewFrame and ImGui::Render.
void draw_main_window(AppState& state);

// The bottom bar's single row: the "show detailed info" checkbox, the version while that is ticked, and
// the product site's link.
void draw_bottom_bar(bool& show_detailed_info);

}  // namespace ui
}  // namespace lumo
