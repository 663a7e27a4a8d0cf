/*
 * Checks the basic widgets, the grid and the fonts by drawing them in a simulated window and
 * reading back what was recorded. A test describes its contents in a draw function, runs a frame,
 * then looks up items by text and kind to compare their positions or state. Clicks and hovers take
 * the same draw function because they run frames of their own, in which the widget reports the
 * action. The first tests cover the harness itself, since the others rely on its clicks, lookups
 * and clock. The light or dark look is shared by the whole program rather than held by a harness.
 */
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include "support/ui_harness.hpp"
#include "ui/grid.hpp"
#include "ui/panels.hpp"
#include "ui/themes.hpp"

namespace lumo {
namespace {

using test::UiHarness;
using ui::ItemKind;

// A window to draw the widgets into, like a panel of the main window.
void in_panel(const std::function<void()>& body) {
    // The body runs only if the panel opened, but end is called either way, so a body must not end
    // the layout itself.
    ui::PanelLayout layout;
    if (layout.begin_central("##test_panel")) {
        body();
    }
    layout.end();
}

TEST(UiHarness, FindsAndClicksAButtonDrawnInAFrame) {
    UiHarness ui;
    int clicks = 0;
    auto draw = [&] {
        in_panel([&] {
            ui::text("before");
            // The button returns true only in the frame that completes a click, so the counter
            // shows how often the action would have run.
            if (ui::button("Press me")) {
                ++clicks;
            }
        });
    };
    ui.frame(draw);
    const ui::Item& item = ui.get(ItemKind::button, "Press me");
    EXPECT_GT(item.max.x, item.min.x);
    EXPECT_GT(item.min.y, ui.get("before").min.y);  // laid out under the text
    EXPECT_EQ(clicks, 0);

    ui.click("Press me", draw);
    EXPECT_EQ(clicks, 1);
    // Further frames without input must leave the count alone; a button that kept reporting its
    // click would raise it here.
    ui.frames(3, draw);
    EXPECT_EQ(clicks, 1) << "a click acts once";
}

TEST(UiHarness, ClickBesideAButtonDoesNothingAndMissingItemsAreReported) {
    UiHarness ui;
    int clicks = 0;
    // The button's bool is added as 0 or 1, which makes the sum a click count.
    auto draw = [&] { in_panel([&] { clicks += ui::button("Press me"); }); };
    ui.frame(draw);
    const ui::Item& item = ui.get("Press me");
    // The point is 40 pixels right of the button but level with its centre, so only the horizontal
    // distance makes it miss.
    ui.click_at(ImVec2(item.max.x + 40, item.centre().y), draw);
    EXPECT_EQ(clicks, 0);
    // A lookup that finds nothing throws instead of passing silently, so a misspelt text in a test
    // cannot look like a click without effect.
    EXPECT_THROW(ui.click("Absent", draw), std::runtime_error);
}

TEST(UiHarness, TimeMovesByTheFrameStep) {
    UiHarness ui;
    // The clock is taken before any frame and must go on following the harness's time afterwards.
    const SteadyClock clock = ui.clock();
    const auto start = clock();
    ui.set_delta_time(std::chrono::milliseconds(250));
    ui.frames(2, [] {});
    EXPECT_EQ(clock() - start, std::chrono::milliseconds(500));
    ui.advance(std::chrono::seconds(5));
    // Two frames of 250ms make 500ms, and the 5s added by advance without a frame bring the total
    // to 5500ms.
    EXPECT_EQ(ui.now() - start, std::chrono::milliseconds(5500));
}

TEST(Widgets, OutsideTextIsShownVerbatim) {
    // File names may hold "%" or "##", which ImGui would read as a format or as the start of a hidden id.
    UiHarness ui;
    // Read as a format, "%s" would ask for an argument and "%%" would shrink to "%"; read as a
    // label, everything from "##" on would be hidden.
    const std::string odd = "clip %s 100%% ##take 2";
    int clicks = 0;
    auto draw = [&] {
        in_panel([&] {
            ui::text(odd);
            clicks += ui::button(odd);
        });
    };
    ui.frame(draw);
    const ui::Item& text_item = ui.get(ItemKind::text, odd);
    // The false argument makes ImGui measure the part after "##" too. Text cut there would come
    // out narrower than this width.
    const float full_width = ImGui::CalcTextSize(odd.c_str(), nullptr, false).x;
    EXPECT_FLOAT_EQ(text_item.max.x - text_item.min.x, full_width);
    const ui::Item& button_item = ui.get(ItemKind::button, odd);
    // The button adds padding around its text, so it must be wider than the text alone.
    EXPECT_GT(button_item.max.x - button_item.min.x, full_width);
    ui.click(ItemKind::button, odd, draw);
    EXPECT_EQ(clicks, 1);
}

TEST(Widgets, ButtonsWithTheSameTextAreKeptApartByPushId) {
    UiHarness ui;
    int clicked[2] = {0, 0};
    auto draw = [&] {
        in_panel([&] {
            for (int i = 0; i < 2; ++i) {
                // ImGui derives an item's id from its text and the id stack. Without the pushed
                // index both buttons would share one id and could not be told apart.
                ImGui::PushID(i);
                clicked[i] += ui::button("open");
                ImGui::PopID();
            }
        });
    };
    ui.frame(draw);
    std::vector<const ui::Item*> buttons;
    for (const ui::Item& item : ui.items()) {
        buttons.push_back(&item);
    }
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_NE(buttons[0]->id, buttons[1]->id);
    // Both buttons have the same text, so the click goes by position rather than by lookup.
    ui.click_at(buttons[1]->centre(), draw);
    EXPECT_EQ(clicked[0], 0);
    EXPECT_EQ(clicked[1], 1);
}

TEST(Widgets, CheckboxFlipsItsValueOnClick) {
    UiHarness ui;
    bool value = false;
    // The checkbox changes the caller's variable through a reference, so the same value carries
    // over from frame to frame.
    auto draw = [&] { in_panel([&] { ui::checkbox("show detailed info", value); }); };
    ui.frame(draw);
    EXPECT_EQ(ui.get("show detailed info").checked, false);
    ui.click("show detailed info", draw);
    EXPECT_TRUE(value);
    // The recorded mark is checked as well as the variable, so that what is drawn and what is
    // stored agree after a click.
    EXPECT_EQ(ui.get("show detailed info").checked, true);
    ui.click("show detailed info", draw);
    EXPECT_FALSE(value);
}

TEST(Widgets, LabelCarriesItsBackgroundAndSitsOnTheButtonsLine) {
    UiHarness ui;
    const ImU32 yellow = IM_COL32(255, 255, 224, 255);
    auto draw = [&] {
        in_panel([&] {
            ui::button("Clear Data");
            // SameLine keeps the label on the button's row; without it the label would start a new
            // line under the button.
            ImGui::SameLine();
            ui::label("<- step 0: clear data from previous project", yellow, IM_COL32(0, 0, 0, 255));
        });
    };
    ui.frame(draw);
    const ui::Item& hint = ui.get(ItemKind::label, "<- step 0: clear data from previous project");
    // The background is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(hint.background);
    EXPECT_EQ(*hint.background, yellow);
    const ui::Item& button = ui.get("Clear Data");
    EXPECT_GT(hint.min.x, button.max.x);
    // The text is aligned with the button's text, not with the top of its frame.
    EXPECT_FLOAT_EQ(hint.min.y, button.min.y + ImGui::GetStyle().FramePadding.y);
}

TEST(Widgets, HyperlinkHandsItsAddressToTheOpener) {
    UiHarness ui;
    const std::string url = "https://lumo.example/download?a=1%20b";
    auto draw = [&] { in_panel([&] { ui::hyperlink(url); }); };
    ui.frame(draw);
    EXPECT_EQ(ui.get(url).kind, ItemKind::hyperlink);
    // Drawing the link must not open it. The harness collects opened addresses in a list, where
    // the test can read them.
    EXPECT_TRUE(ui.opened_links().empty());
    ui.click(url, draw);
    // The address has to arrive unchanged, with its "%20" neither decoded nor taken as a format.
    EXPECT_EQ(ui.opened_links(), std::vector<std::string>{url});
}

TEST(Widgets, HoverTextAppearsOnlyOverItsItem) {
    UiHarness ui;
    auto draw = [&] {
        in_panel([&] {
            ui::button("first");
            // The hover text belongs to the item drawn just before it, so its place in the draw
            // order decides which button it describes.
            ui::hover_text("about first");
            ui::button("second");
        });
    };
    ui.frame(draw);
    EXPECT_FALSE(ui.shows("about first"));
    ui.hover("first", draw);
    EXPECT_EQ(ui.get("about first").kind, ItemKind::hover_text);
    ui.hover("second", draw);
    EXPECT_FALSE(ui.shows("about first"));
}

TEST(Widgets, MenuButtonOpensADropDownUnderItAndAnEntryClosesIt) {
    UiHarness ui;
    std::string picked;
    auto draw = [&] {
        in_panel([&] {
            // The entries and end_menu_button run only while the menu is open; the end call must
            // stay inside this block.
            if (ui::begin_menu_button("\xE2\x96\xBC Tasks")) {  // ▼ Tasks
                for (const char* name : {"process new files", "reset data"}) {
                    if (ui::menu_entry(name)) {
                        picked = name;
                    }
                    // Called once per entry, so each one has the description, not only the last.
                    ui::hover_text("task description");
                }
                ui::end_menu_button();
            }
            ui::text("below");
        });
    };
    ui.frame(draw);
    EXPECT_FALSE(ui.shows("reset data"));
    ui.click("\xE2\x96\xBC Tasks", draw);
    // The entries are looked up after one more frame, drawn once the click has opened the menu.
    ui.frame(draw);
    const ui::Item& menu = ui.get(ItemKind::menu_button, "\xE2\x96\xBC Tasks");
    const ui::Item& entry = ui.get(ItemKind::menu_entry, "process new files");
    EXPECT_GE(entry.min.y, menu.max.y);
    EXPECT_LT(entry.min.y, ui.get("reset data").min.y);

    ui.hover("reset data", draw);
    EXPECT_TRUE(ui.shows("task description"));
    ui.click("reset data", draw);
    EXPECT_EQ(picked, "reset data");
    // The pick is reported during the click, while the closed menu is checked in the frame after
    // it.
    ui.frame(draw);
    EXPECT_FALSE(ui.shows("process new files"));
}

TEST(Widgets, ClickOutsideClosesTheDropDown) {
    UiHarness ui;
    auto draw = [&] {
        in_panel([&] {
            if (ui::begin_menu_button("menu")) {
                ui::menu_entry("entry");
                ui::end_menu_button();
            }
        });
    };
    ui.frame(draw);
    ui.click("menu", draw);
    ui.frame(draw);
    // Asserted first, because a menu that never opened would also pass the final check.
    ASSERT_TRUE(ui.shows("entry"));
    ui.click_at(ImVec2(900, 500), draw);
    ui.frame(draw);
    EXPECT_FALSE(ui.shows("entry"));
}

TEST(Widgets, LookToggleShowsTheOtherLookAndSwitchesTheWindow) {
    UiHarness ui;
    // The look outlasts a harness, so the test sets its starting point instead of relying on what
    // an earlier test left.
    set_look(Look::light);
    auto draw = [&] { in_panel([&] { ui::look_toggle(); }); };
    ui.frame(draw);
    // The toggle shows the look it would switch to: a moon while the window is light, a sun while
    // it is dark.
    EXPECT_EQ(ui.get(ItemKind::look_toggle, ui::MOON_TEXT).kind, ItemKind::look_toggle);
    ui.hover(ui::MOON_TEXT, draw);
    EXPECT_TRUE(ui.shows("Switch to dark mode"));

    ui.click(ui::MOON_TEXT, draw);
    EXPECT_EQ(current_look(), Look::dark);
    ui.frame(draw);
    EXPECT_TRUE(ui.shows(ui::SUN_TEXT));
    // No new hover is needed: the pointer still rests on the toggle after the click, so the text
    // for the other direction appears by itself.
    EXPECT_TRUE(ui.shows("Switch to light mode"));

    ui.click(ui::SUN_TEXT, draw);
    EXPECT_EQ(current_look(), Look::light);
}

TEST(Widgets, StrongTextAndLinksAreTheirOwnKinds) {
    UiHarness ui;
    int clicks = 0;
    auto draw = [&] {
        in_panel([&] {
            ui::text("Task");
            // The same word is drawn in both kinds, so any difference in width comes from the
            // weight of the font.
            ui::strong("Task");
            clicks += ui::link("C:/Projects/INPUT");
        });
    };
    ui.frame(draw);
    const ui::Item& plain = ui.get(ItemKind::text, "Task");
    const ui::Item& bold = ui.get(ItemKind::strong, "Task");
    EXPECT_GT(bold.max.x - bold.min.x, plain.max.x - plain.min.x) << "strong text is not bold";
    ui.click(ItemKind::link, "C:/Projects/INPUT", draw);
    EXPECT_EQ(clicks, 1);
    // Unlike a hyperlink, a link only reports its click and leaves the action to the caller.
    EXPECT_TRUE(ui.opened_links().empty()) << "a plain link opens nothing itself";
}

TEST(Grid, LinesCellsUpInColumnsAndAllowsShortRows) {
    UiHarness ui;
    auto draw = [&] {
        in_panel([&] {
            ui::Grid grid("##grid", 3);
            grid.next_cell();
            ui::strong("Task");
            grid.next_cell();
            ui::strong("Progress");
            // The header row ends after two of the three columns, which is the short row this test
            // is about.
            grid.end_row();
            for (const char* name : {"a much longer task name", "short"}) {
                grid.next_cell();
                ui::text(name);
                grid.next_cell();
                ui::text(std::string(name) + " %");
                grid.next_cell();
                ui::text(std::string(name) + " extra");
                grid.end_row();
            }
        });
    };
    ui.frames(2, draw);
    const ui::Item& header = ui.get("Progress");
    const ui::Item& first = ui.get("a much longer task name %");
    const ui::Item& second = ui.get("short %");
    // One column start for every row, right of the widest first cell.
    EXPECT_FLOAT_EQ(header.min.x, first.min.x);
    // "short %" follows a much shorter first cell, yet must start where the long row's second cell
    // does.
    EXPECT_FLOAT_EQ(second.min.x, first.min.x);
    EXPECT_GT(first.min.x, ui.get("a much longer task name").max.x);
    // Rows one under another; the third column exists only in the rows that fill it.
    EXPECT_LT(header.max.y, first.min.y + 1.0f);
    // The one pixel of slack lets neighbouring rows touch without failing the check.
    EXPECT_LT(first.max.y, second.min.y + 1.0f);
    EXPECT_GT(ui.get("short extra").min.x, second.max.x);
}

TEST(Fonts, HoldTheGlyphsTheInterfaceShows) {
    UiHarness ui;
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // "—" in texts, "▼" in the Tasks menu, "☀" on the look toggle, "←", accented and Cyrillic file names,
    // and the replacement character of repaired file names.
    for (ImWchar c : {0x2014, 0x25BC, 0x2600, 0x2190, 0x00E9, 0x0416, 0xFFFD}) {
        // FindGlyph would return a fallback glyph for a missing character and the check would
        // pass; this variant returns null. The failure message prints the code point in
        // hexadecimal.
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
}

}  // namespace
}  // namespace lumo
