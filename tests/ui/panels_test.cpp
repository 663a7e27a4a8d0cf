/*
 * Draws four panels in a 1000 by 600 window and checks the rectangles ImGui holds for them
 * afterwards. The order of the begin calls decides the layout, since a panel gets only the space
 * left by those before it. Measurements follow a second frame, or one more after a drag, so that
 * sizes depending on the previous frame have settled. The tests cover placement, fitting to
 * contents, dragging the side edge and scaling.
 */
#include "ui/panels.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/ui_harness.hpp"
#include "ui/themes.hpp"
#include "ui/widgets.hpp"

namespace lumo {
namespace {

using test::UiHarness;

// ImGui keeps windows by name between frames, so this works after a frame has ended. An unknown
// name gives an empty rectangle, which fails the size checks instead of crashing.
ImRect panel_rect(const char* id) {
    const ImGuiWindow* window = ImGui::FindWindowByName(id);
    return window ? window->Rect() : ImRect();
}

// The main window's arrangement: bottom, top, left side, centre, each with a line of text (the top one
// with `top_lines`).
struct FourPanels {
    int top_lines = 1;
    void operator()() {
        ui::PanelLayout layout;
        if (layout.begin_bottom("##bottom", 20.0f)) ui::text("bottom text");
        // Each end() stands outside the if, so it runs whatever the begin call returned.
        layout.end();
        if (layout.begin_top("##top", 20.0f)) {
            for (int i = 0; i < top_lines; ++i) {
                // The lines share one text, so the index gives each its own ID scope.
                ImGui::PushID(i);
                ui::text("top text");
                ImGui::PopID();
            }
        }
        layout.end();
        if (layout.begin_left("##side", 200.0f, 96.0f)) ui::text("side text");
        layout.end();
        if (layout.begin_central("##central")) ui::text("central text");
        layout.end();
    }
};

TEST(Panels, EachTakesItsSpaceFromWhatTheEarlierOnesLeft) {
    UiHarness ui;
    FourPanels draw;
    ui.frames(2, draw);
    const ImRect bottom = panel_rect("##bottom");
    const ImRect top = panel_rect("##top");
    const ImRect side = panel_rect("##side");
    const ImRect central = panel_rect("##central");

    // Bottom and top run across the whole width, the side panel fills the left edge between them.
    EXPECT_EQ(bottom.Min, ImVec2(0, 600 - bottom.GetHeight()));
    EXPECT_EQ(bottom.Max, ImVec2(1000, 600));
    EXPECT_EQ(top.Min, ImVec2(0, 0));
    EXPECT_EQ(top.Max.x, 1000);
    EXPECT_EQ(side.Min, ImVec2(0, top.Max.y));
    EXPECT_EQ(side.Max, ImVec2(200, bottom.Min.y));
    EXPECT_EQ(central.Min, ImVec2(200, top.Max.y));
    EXPECT_EQ(central.Max, ImVec2(1000, bottom.Min.y));
    // Together they cover the window, so nothing painted beneath shows.
    EXPECT_FLOAT_EQ(bottom.GetArea() + top.GetArea() + side.GetArea() + central.GetArea(), 1000.0f * 600.0f);

    EXPECT_TRUE(top.Contains(ui.get("top text").centre()));
    EXPECT_TRUE(side.Contains(ui.get("side text").centre()));
    EXPECT_TRUE(central.Contains(ui.get("central text").centre()));
    EXPECT_TRUE(bottom.Contains(ui.get("bottom text").centre()));
}

TEST(Panels, TopAndBottomFitTheirContentsButKeepTheirLeastHeight) {
    UiHarness ui;
    FourPanels draw;
    ui.frames(2, draw);
    const float one_line = panel_rect("##top").GetHeight();
    EXPECT_GE(one_line, 20.0f);
    EXPECT_GE(panel_rect("##bottom").GetHeight(), 20.0f);

    draw.top_lines = 4;
    ui.frames(2, draw);
    const float four_lines = panel_rect("##top").GetHeight();
    // Going from one line to four adds three line heights; the panel's padding cancels out in the
    // difference.
    EXPECT_NEAR(four_lines - one_line, 3 * ImGui::GetTextLineHeightWithSpacing(), 0.5f);
    const ui::Item* last = ui.find_all("top text").back();
    // The top panel starts at y = 0, so its height is also its lower edge.
    EXPECT_LE(last->max.y, four_lines);

    draw.top_lines = 0;
    ui.frames(2, draw);
    EXPECT_FLOAT_EQ(panel_rect("##top").GetHeight(), 20.0f);
}

TEST(Panels, SidePanelIsResizedByDraggingItsEdgeButNotBelowItsLeastWidth) {
    UiHarness ui;
    FourPanels draw;
    ui.frames(2, draw);
    const float y = panel_rect("##side").GetCenter().y;

    // The press lands 2 inside the edge at 200 and that offset is kept: moving by 220 takes the
    // width to 422.
    ui.drag(ImVec2(198, y), ImVec2(420, y), draw);
    ui.frame(draw);
    EXPECT_NEAR(panel_rect("##side").GetWidth(), 422, 1.0f);
    EXPECT_NEAR(panel_rect("##central").Min.x, 422, 1.0f);

    // Following the mouse would leave a width of about 11, so the least width of 96 applies.
    ui.drag(ImVec2(421, y), ImVec2(10, y), draw);
    ui.frame(draw);
    EXPECT_FLOAT_EQ(panel_rect("##side").GetWidth(), 96.0f);

    // A drag that starts away from the edge moves nothing.
    ui.drag(ImVec2(50, y), ImVec2(300, y), draw);
    ui.frame(draw);
    EXPECT_FLOAT_EQ(panel_rect("##side").GetWidth(), 96.0f);
}

TEST(Panels, SizesFollowTheUiScale) {
    UiHarness ui;
    // Drawing the loading screen with a factor of 2 sets the scale, so it has to come before the
    // panels' first frame.
    ui.frame([] { draw_loading_screen(WindowFacts{2.0f, std::nullopt}); });
    FourPanels draw;
    // Without text the top panel's height is its least height alone, 20 doubled to 40.
    draw.top_lines = 0;
    ui.frames(2, draw);
    EXPECT_FLOAT_EQ(ui::ui_scale(), 2.0f);
    EXPECT_FLOAT_EQ(panel_rect("##side").GetWidth(), 400.0f);
    EXPECT_FLOAT_EQ(panel_rect("##top").GetHeight(), 40.0f);
}

}  // namespace
}  // namespace lumo
