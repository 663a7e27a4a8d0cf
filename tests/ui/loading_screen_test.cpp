/*
 * Draws the loading screen in a harness and checks its text and place, the look it selects and the
 * scale it sets. The window's facts supply the content scale and, where known, the system's look;
 * without one the light look is set, replacing whatever was there.
 */
#include <gtest/gtest.h>

#include "support/ui_harness.hpp"
#include "ui/fonts.hpp"
#include "ui/themes.hpp"

namespace lumo {
namespace {

TEST(LoadingScreen, ShowsLoadingAtTheTopLeftInTheLightLook) {
    test::UiHarness ui;
    set_look(Look::dark);  // whatever was there before
    ui.frame([] { draw_loading_screen(); });
    ASSERT_EQ(ui.texts(), std::vector<std::string>{"loading..."});
    const ui::Item& item = ui.get("loading...");
    EXPECT_LT(item.min.x, 20.0f);
    EXPECT_LT(item.min.y, 20.0f);
    EXPECT_EQ(current_look(), Look::light);
}

TEST(LoadingScreen, FollowsTheSystemPreferenceWhereTheShellReportsOne) {
    struct Case {
        std::optional<Look> system;
        Look expected;
    };
    // An absent preference and a light one must end the same; only a reported dark one gives the
    // dark look.
    for (const Case& c :
         {Case{std::nullopt, Look::light}, Case{Look::light, Look::light}, Case{Look::dark, Look::dark}}) {
        test::UiHarness ui;
        ui.frame([&] { draw_loading_screen(WindowFacts{1.0f, c.system}); });
        EXPECT_EQ(current_look(), c.expected);
    }
}

TEST(LoadingScreen, SetsTheUiScaleFromTheWindowOrOneAndAHalf) {
    struct Case {
        float content_scale;
        float expected;
    };
    // A scale of 0 is unusable and falls back to 1.5, so ImGui's default horizontal frame padding
    // of 4 becomes 6.
    for (const Case& c : {Case{1.0f, 1.0f}, Case{2.0f, 2.0f}, Case{0.0f, 1.5f}}) {
        test::UiHarness ui;
        ui.frame([&] { draw_loading_screen(WindowFacts{c.content_scale, std::nullopt}); });
        const ImGuiStyle defaults;
        EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, defaults.FramePadding.x * c.expected)
            << c.content_scale;
        ui.frame([] { ui::text("x"); });
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), ui::BASE_FONT_PIXELS * c.expected) << c.content_scale;
        // Colours are left to the look.
        EXPECT_EQ(current_look(), Look::light);
    }
}

}  // namespace
}  // namespace lumo
