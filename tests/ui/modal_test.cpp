#include "ui/modal.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/ui_harness.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace lumo {
namespace {

using test::UiHarness;

constexpr float DIALOG_WIDTH = 300.0f;

// Frames that outlast the double-click time, after which a click on the backdrop is a click of its own.
void outlast_double_click(UiHarness& ui, const UiHarness::Draw& draw) {
    ui.frames(static_cast<int>(ImGui::GetIO().MouseDoubleClickTime * 60.0f) + 2, draw);
}

// A main window with a button and a menu, and a dialog over it while `show` is set.
struct Screen {
    bool show = false;
    bool ticked = false;
    int below_clicks = 0;
    int dismissals = 0;

    void operator()() {
        ui::PanelLayout layout;
        if (layout.begin_central("##central")) {
            below_clicks += ui::button("Below");
            if (ui::begin_menu_button("menu")) {
                ui::menu_entry("entry");
                ui::end_menu_button();
            }
        }
        layout.end();
        if (show) {
            ui::begin_modal("##dialog", DIALOG_WIDTH);
            ui::heading("Sorting Options");
            ui::checkbox("Date", ticked);
            if (ui::begin_menu_button("more")) {
                ui::menu_entry("more entry");
                ui::end_menu_button();
            }
            dismissals += ui::end_modal();
        }
    }
};

// Centred when it appears, at the width asked for, and left in that place while its contents change.
TEST(Modal, SitsCentredAboveThePanelsStaysThereAndItsContentsWork) {
    UiHarness ui;
    Screen screen;
    screen.show = true;
    ui.frames(2, std::ref(screen));
    const ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NEAR(dialog->Rect().GetCenter().x, 500.0f, 1.0f);
    EXPECT_NEAR(dialog->Rect().GetCenter().y, 300.0f, 1.0f);
    EXPECT_FLOAT_EQ(dialog->Size.x, DIALOG_WIDTH);
    const ImVec2 place = dialog->Pos;
    ui.click("more", std::ref(screen));  // a menu opens inside and closes again
    ui.press_key(ImGuiKey_Escape, std::ref(screen));
    EXPECT_EQ(dialog->Pos, place);
    EXPECT_FLOAT_EQ(dialog->Size.x, DIALOG_WIDTH);
    EXPECT_GT(ui.get(ui::ItemKind::heading, "Sorting Options").max.y - ui.get("Sorting Options").min.y,
              ui.get("Date").max.y - ui.get("Date").min.y - 2 * ImGui::GetStyle().FramePadding.y);

    ui.click("Date", std::ref(screen));
    EXPECT_TRUE(screen.ticked);
    EXPECT_EQ(screen.dismissals, 0);
}

TEST(Modal, BackdropTakesTheClickAndDismissesTheDialog) {
    UiHarness ui;
    Screen screen;
    ui.frame(std::ref(screen));
    const ImVec2 below = ui.get("Below").centre();
    screen.show = true;
    ui.frames(2, std::ref(screen));
    outlast_double_click(ui, std::ref(screen));

    ui.click_at(below, std::ref(screen));
    EXPECT_EQ(screen.below_clicks, 0) << "the widget beneath reacted";
    EXPECT_EQ(screen.dismissals, 1);

    // Once the dialog is no longer drawn, nothing of it stays in the way.
    screen.show = false;
    ui.frame(std::ref(screen));
    ui.click_at(below, std::ref(screen));
    EXPECT_EQ(screen.below_clicks, 1);
}

// The second click of the double click that opened the dialog lands on the backdrop: it must not close
// the dialog again at once.
TEST(Modal, SecondClickOfTheOpeningDoubleClickIsNoDismissal) {
    UiHarness ui;
    Screen screen;
    ui.frame(std::ref(screen));
    const ImVec2 below = ui.get("Below").centre();
    ui.click_at(below, std::ref(screen));
    screen.show = true;  // as the click's own frame opens it
    ui.frame(std::ref(screen));
    ui.click_at(below, std::ref(screen));
    ui.frame(std::ref(screen));
    EXPECT_EQ(screen.dismissals, 0);
    EXPECT_TRUE(ui.shows("Sorting Options"));
}

TEST(Modal, EscapeDismissesUnlessAPopUpIsShowing) {
    UiHarness ui;
    Screen screen;
    screen.show = true;
    ui.frames(2, std::ref(screen));
    ui.click("more", std::ref(screen));
    ui.frame(std::ref(screen));
    ASSERT_TRUE(ui.shows("more entry"));
    // Escape closes the pop-up (the toolkit's keyboard navigation does) and leaves the dialog.
    ui.press_key(ImGuiKey_Escape, std::ref(screen));
    EXPECT_EQ(screen.dismissals, 0) << "Escape closed the dialog under an open pop-up";
    EXPECT_FALSE(ui.shows("more entry"));

    ui.press_key(ImGuiKey_Escape, std::ref(screen));
    EXPECT_EQ(screen.dismissals, 1);
}

}  // namespace
}  // namespace lumo
