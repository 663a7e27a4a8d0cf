/*
 * Draws the whole main window from an AppState in a UI harness and checks what it shows, how it
 * reacts to clicks and drags, and how its panels share the space. Each test passes the same draw
 * function to the frames, clicks and drags, so a change that input makes to the state is seen by
 * the next draw. Items are then looked up by text and kind, and panels by their ImGui window id.
 * Frames are run before measuring, so that the layout is there to be read.
 */
#include "ui/main_window.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/window_conf.hpp"
#include "base/site_urls.hpp"
#include "engine/state.hpp"
#include "support/shown_task.hpp"
#include "support/ui_harness.hpp"
#include "ui/panels.hpp"
#include "ui/step_rows.hpp"
#include "ui/task_table.hpp"
#include "update/update_check.hpp"

namespace lumo {
namespace {

using test::UiHarness;
using ui::ItemKind;

// A window that was not found gives an empty rectangle, which has no area and contains no point,
// so a missing panel fails the checks that use it.
ImRect panel_rect(const char* id) {
    const ImGuiWindow* window = ImGui::FindWindowByName(id);
    return window ? window->Rect() : ImRect();
}

TEST(MainWindow, DetailedInfoShowsTheVersionAndTheTasksRowInTheFrameOfTheClick) {
    AppState state;
    UiHarness ui;
    // Holds the state by reference: the click below changes the same object that the following
    // frames draw from.
    auto draw = [&] { ui::draw_main_window(state); };
    ui.frames(2, draw);
    EXPECT_FALSE(ui.shows(CURRENT_VERSION));
    EXPECT_FALSE(ui.shows(ui::TASKS_MENU_TEXT));
    EXPECT_EQ(ui.get(ui::SHOW_DETAILED_INFO_TEXT).checked, false);

    ui.click(ItemKind::checkbox, ui::SHOW_DETAILED_INFO_TEXT, draw);  // the release frame is the click's
    EXPECT_TRUE(state.show_detailed_info);
    const ui::Item& version = ui.get(CURRENT_VERSION);
    // The version is spelled out here, so raising CURRENT_VERSION means changing this text as
    // well.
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
    // The whole list is compared, so a link opened twice or a second address would fail too.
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
    // The four areas add up to the harness's 1000 by 600 window; a gap between panels lowers the
    // sum and an overlap raises it.
    EXPECT_FLOAT_EQ(bottom.GetArea() + top.GetArea() + side.GetArea() + central.GetArea(), 1000.0f * 600.0f);
    EXPECT_FLOAT_EQ(side.GetWidth(), 200.0f * scale);
    EXPECT_TRUE(top.Contains(ui.get(ItemKind::button, ui::CLEAR_DATA_TEXT).centre()));
    EXPECT_TRUE(bottom.Contains(ui.get(ui::SHOW_DETAILED_INFO_TEXT).centre()));

    const float mid_y = (side.Min.y + side.Max.y) * 0.5f;
    // Grabs the divider one pixel inside the side panel's right edge and pulls it almost to the
    // left border, far below the least width, so the width has to stop at 96 scaled units.
    ui.drag(ImVec2(side.Max.x - 1.0f, mid_y), ImVec2(5.0f, mid_y), draw);
    ui.frames(2, draw);
    EXPECT_FLOAT_EQ(panel_rect(ui::SIDE_PANEL_ID).GetWidth(), 96.0f * scale);
    // The central panel must start exactly where the narrowed side panel ends.
    EXPECT_FLOAT_EQ(panel_rect(ui::CENTRAL_PANEL_ID).Min.x, 96.0f * scale);

    // Wider holds for the rest of the run.
    ui.drag(ImVec2(96.0f * scale - 1.0f, mid_y), ImVec2(400.0f, mid_y), draw);
    ui.frames(2, draw);
    // The grab point lies a pixel beside the edge, so the edge may end up that far from the
    // pointer's 400.
    EXPECT_NEAR(panel_rect(ui::SIDE_PANEL_ID).GetWidth(), 400.0f, 1.0f);
}

// Repeats one path, as only the number of files matters to the window.
std::vector<std::filesystem::path> files(std::size_t count) {
    return std::vector<std::filesystem::path>(count, "/media/card/clip.mp4");
}

// A default entry is enough to make the timeline count as not empty.
Timeline one_entry() {
    Timeline timeline = empty_timeline();
    timeline.entries.insert(DataEntry{});
    return timeline;
}

// At the least size the window can be given, with details shown, six-digit counts and, over three
// projects, every hint: each step row with its hint, the bottom bar and the task table's headers read
// whole, also beside a task whose label is wider than the window.
TEST(MainWindow, AtItsLeastSizeEveryRowHintAndHeaderReadsWhole) {
    const WindowConf conf = window_conf();
    struct Project {
        std::size_t new_files;
        std::size_t unsorted;
        bool timeline;
    };
    // The three projects differ in which step comes next, so that between them every hint appears;
    // the six-digit counts make the row texts as wide as the test asks for.
    for (const Project& p : {Project{0, 0, true}, Project{0, 100000, true}, Project{100000, 100000, false}}) {
        SCOPED_TRACE(std::to_string(p.new_files) + " new, " + std::to_string(p.unsorted) + " unsorted");
        AppState state;
        state.show_detailed_info = true;
        state.new_files = ValHold<std::vector<std::filesystem::path>>(files(p.new_files));
        state.unsorted_files = ValHold<std::vector<std::filesystem::path>>(files(p.unsorted));
        if (p.timeline) state.timeline = ValHold<Timeline>(one_entry());
        auto importing = std::make_unique<test::ShownTask>();
        importing->task_name = "import media/metadata folders";
        importing->running = true;
        // The 300 letters make the label wider than the window, which must not push the table's
        // headers out of view.
        importing->record = TaskProgress("copying " + std::string(300, 'x') + ".MP4", 10);
        state.tasks.push_back(std::move(importing));
        state.tasks.push_back(std::make_unique<test::ShownTask>());
        UiHarness ui(ImVec2(static_cast<float>(conf.min_width), static_cast<float>(conf.min_height)));
        auto draw = [&] { ui::draw_main_window(state); };
        ui.frames(3, draw);

        const ImRect top = panel_rect(ui::TOP_PANEL_ID);
        const ImRect bottom = panel_rect(ui::BOTTOM_PANEL_ID);
        const ImRect central = panel_rect(ui::CENTRAL_PANEL_ID);
        for (const ui::Item& item : ui.items()) {
            // What the side panel holds below its fold is scrolled, not cut.
            const bool in_bars = item.visible && (top.Contains(item.min) || bottom.Contains(item.min));
            if (!in_bars) continue;
            // Checked apart from the containment below so that a failure names the side on which
            // the text runs out.
            EXPECT_LE(item.max.x, top.Max.x) << item.text << " runs off the right edge";
            EXPECT_TRUE(top.Contains(ImRect(item.min, item.max)) ||
                        bottom.Contains(ImRect(item.min, item.max)))
                << item.text << " is cut";
        }
        for (const char* hint :
             {ui::CLEAR_DATA_HINT, ui::IMPORT_MEDIA_HINT, ui::PROCESS_HINT, ui::SORT_HINT}) {
            // No single project shows all the hints, so one that is absent is passed over here.
            if (const ui::Item* shown = ui.find(hint)) {
                EXPECT_LE(shown->max.x, top.Max.x) << hint;
            }
        }
        const std::vector<std::string> headers = ui::task_table_header(true);
        // The side panel has headers of its own.
        const auto table_header = [&](const std::string& text) -> ImRect {
            // The same text can occur in several places; only a strong item inside the central
            // panel is the table's own header.
            for (const ui::Item* item : ui.find_all(text)) {
                if (item->kind == ItemKind::strong && central.Contains(item->min))
                    return {item->min, item->max};
            }
            // The lambda returns a value, so it cannot use ASSERT; it records the failure with a
            // dump of the items and goes on with an empty rectangle.
            ADD_FAILURE() << "no header " << text << "\n" << ui.dump();
            return {};
        };
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const ImRect header = table_header(headers[i]);
            EXPECT_TRUE(central.Contains(header)) << headers[i];
            // The last header has no right-hand neighbour. Each of the others must end before the
            // next begins, which shows that no header runs into another.
            if (i + 1 < headers.size()) {
                EXPECT_LT(header.Max.x, table_header(headers[i + 1]).Min.x) << headers[i];
            }
        }
    }
}

}  // namespace
}  // namespace lumo
