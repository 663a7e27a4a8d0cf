#include "ui/main_window.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "base/site_urls.hpp"
#include "engine/state.hpp"
#include "support/ui_harness.hpp"
#include "ui/panels.hpp"
#include "ui/step_rows.hpp"
#include "update/update_check.hpp"

namespace lumo {
namespace {

using test::UiHarness;
using ui::ItemKind;

ImRect panel_rect(const char* id) {
    const ImGuiWindow* window = ImGui::FindWindowByName(id);
    return window ? window->Rect() : ImRect();
}

TEST(MainWindow, DetailedInfoShowsTheVersionAndTheTasksRowInTheFrameOfTheClick) {
    AppState state;
    UiHarness ui;
    auto draw = [&] { ui::draw_main_window(state); };
    ui.frames(2, draw);
    EXPECT_FALSE(ui.shows(CURRENT_VERSION));
    EXPECT_FALSE(ui.shows(ui::TASKS_MENU_TEXT));
    EXPECT_EQ(ui.get(ui::SHOW_DETAILED_INFO_TEXT).checked, false);

    ui.click(ItemKind::checkbox, ui::SHOW_DETAILED_INFO_TEXT, draw);  // the release frame is the click's
    EXPECT_TRUE(state.show_detailed_info);
    const ui::Item& version = ui.get(CURRENT_VERSION);
    EXPECT_EQ(version.text, "0.0.22");
    EXPECT_TRUE(ui.shows(ui::TASKS_MENU_TEXT));
    // Between the checkbox and the link, on one row.
    EXPECT_GT(version.min.x, ui.get(ui::SHOW_DETAILED_INFO_TEXT).max.x);
    EXPECT_LT(version.max.x, ui.get(ItemKind::hyperlink, PRODUCT_SITE_URL).min.x);

    ui.click(ItemKind::checkbox, ui::SHOW_DETAILED_INFO_TEXT, draw);
    EXPECT_FALSE(state.show_detailed_info);
    EXPECT_FALSE(ui.shows(CURRENT_VERSION));
    EXPECT_FALSE(ui.shows(ui::TASKS_MENU_TEXT));
    EXPECT_TRUE(ui.find(ItemKind::button, ui::CLEAR_DATA_TEXT)) << "the step rows stay";
}

TEST(MainWindow, TheSiteLinkOpensItsOwnAddress) {
    AppState state;
    UiHarness ui;
    auto draw = [&] { ui::draw_main_window(state); };
    ui.frames(2, draw);
    ui.click(ItemKind::hyperlink, PRODUCT_SITE_URL, draw);
    EXPECT_EQ(ui.opened_links(), std::vector<std::string>{PRODUCT_SITE_URL});
}

TEST(MainWindow, PanelsCoverTheWindowAndTheSidePanelKeepsItsLeastWidth) {
    AppState state;
    UiHarness ui;
    auto draw = [&] { ui::draw_main_window(state); };
    ui.frames(2, draw);
    const float scale = ui::ui_scale();
    const ImRect bottom = panel_rect(ui::BOTTOM_PANEL_ID);
    const ImRect top = panel_rect(ui::TOP_PANEL_ID);
    const ImRect side = panel_rect(ui::SIDE_PANEL_ID);
    const ImRect central = panel_rect(ui::CENTRAL_PANEL_ID);
    EXPECT_FLOAT_EQ(bottom.GetArea() + top.GetArea() + side.GetArea() + central.GetArea(), 1000.0f * 600.0f);
    EXPECT_FLOAT_EQ(side.GetWidth(), 200.0f * scale);
    EXPECT_TRUE(top.Contains(ui.get(ItemKind::button, ui::CLEAR_DATA_TEXT).centre()));
    EXPECT_TRUE(bottom.Contains(ui.get(ui::SHOW_DETAILED_INFO_TEXT).centre()));

    const float mid_y = (side.Min.y + side.Max.y) * 0.5f;
    ui.drag(ImVec2(side.Max.x - 1.0f, mid_y), ImVec2(5.0f, mid_y), draw);
    ui.frames(2, draw);
    EXPECT_FLOAT_EQ(panel_rect(ui::SIDE_PANEL_ID).GetWidth(), 96.0f * scale);
    EXPECT_FLOAT_EQ(panel_rect(ui::CENTRAL_PANEL_ID).Min.x, 96.0f * scale);

    // Wider holds for the rest of the run.
    ui.drag(ImVec2(96.0f * scale - 1.0f, mid_y), ImVec2(400.0f, mid_y), draw);
    ui.frames(2, draw);
    EXPECT_NEAR(panel_rect(ui::SIDE_PANEL_ID).GetWidth(), 400.0f, 1.0f);
}

}  // namespace
}  // namespace lumo
