#include "ui/side_panel.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "engine/state.hpp"
#include "support/fake_bin.hpp"
#include "support/ui_harness.hpp"
#include "ui/main_window.hpp"
#include "ui/panels.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using Cells = std::vector<std::string>;

struct SidePanel {
    AppState& state;
    std::chrono::steady_clock::time_point now;
    void operator()() {
        ui::PanelLayout layout;
        if (layout.begin_left("##side", 400.0f, 100.0f)) ui::draw_side_panel(state, now);
        layout.end();
    }
};

// Slots of owners in the pool: a resting process counts busy, an empty slot idle. Empty slots need no
// process, which is all these tests need.
void add_empty_slots(AppState& state, std::uint64_t owner, int count) {
    auto contents = state.command_pool.pool->lock();
    for (int i = 0; i < count; ++i) contents->exiftool.push_back(PoolSlot{std::nullopt, owner});
}

TEST(ProjectInfo, RowsWithAndWithoutDetails) {
    test::UiHarness ui;
    AppState state;
    state.output_folder = ValHold<std::filesystem::path>("/srv/out");
    state.input_folder = ValHold<std::filesystem::path>("/srv/in");
    state.new_files = ValHold<std::vector<std::filesystem::path>>({"a.mov"});
    ASSERT_TRUE(state.output_folder.take(1000).has_value());  // a task changing it holds it
    SidePanel draw{state, ui.now()};

    ui.frame(std::ref(draw));
    EXPECT_EQ(ui.texts(ui::ItemKind::strong), (Cells{"Value", "State"}));
    EXPECT_EQ(ui.texts(), (Cells{"Value", "State",                                      //
                                 "output folder", "/srv/out", "1",                      //
                                 "no. unprocessed files:", "1 files",                   //
                                 "no. processed, ready to be sorted files:", "0 files",  //
                                 "timeline:", "0 timeline entries"}));
    EXPECT_EQ(ui.get("/srv/out").kind, ui::ItemKind::link);

    (void)state.new_files.take(2);  // the count shows the list as the task took it
    state.show_detailed_info = true;
    ui.frame(std::ref(draw));
    EXPECT_EQ(ui.texts(), (Cells{"Value", "State", "Task ID",                                   //
                                 "input folder", "/srv/in", "",                                  //
                                 "processing folder", "", "",                                    //
                                 "output folder", "/srv/out", "1",                               //
                                 "no. unprocessed files:", "1 files", "2",                       //
                                 "no. processed, ready to be sorted files:", "0 files", "",      //
                                 "timeline:", "0 timeline entries", "",                          //
                                 "Command", "Task Id", "busy", "idle"}));
}

// The displayed text is cut; the click hands the whole path to the opener.
TEST(ProjectInfo, LongFolderShowsShortenedAndOpensInFull) {
    test::FakeBin bin;
    bin.add("xdg-open");
    auto path = bin.prepend_to_path();
    test::UiHarness ui;
    AppState state;
    const std::string folder = "/srv/projects/shoot-2026/output";  // 31 characters
    ASSERT_EQ(folder.size(), 31u);
    state.output_folder = ValHold<std::filesystem::path>(folder);
    SidePanel draw{state, ui.now()};

    ui.frame(std::ref(draw));
    EXPECT_FALSE(ui.shows(folder)) << ui.dump();
    ui.frame(std::ref(draw));  // the grid fits its columns to the first frame's cells
    ui.click(".../projects/shoot-2026/output", std::ref(draw));
    ASSERT_TRUE(bin.wait_for_calls("xdg-open", 1));
    EXPECT_EQ(bin.calls("xdg-open"), (std::vector<Cells>{{folder}}));
    for (const auto& call : bin.invocations("xdg-open")) EXPECT_TRUE(test::wait_until_gone(call.pid));
}

// A project with large counts and a long output folder, held by a task.
void fill_large_project(AppState& state) {
    std::vector<std::filesystem::path> files(20000, "/media/card/clip.mp4");
    state.new_files = ValHold<std::vector<std::filesystem::path>>(files);
    state.unsorted_files = ValHold<std::vector<std::filesystem::path>>(files);
    state.output_folder = ValHold<std::filesystem::path>("/srv/projects/shoot-2026/output");
    state.input_folder = ValHold<std::filesystem::path>("/srv/projects/shoot-2026/input-folder");
    Timeline timeline = empty_timeline();
    for (std::uint64_t i = 0; i < 20000; ++i)
        timeline.entries.insert(DataEntry{{i, ClientId{1}}, IsMaster{true}});
    state.timeline = ValHold<Timeline>(std::move(timeline));
    ASSERT_TRUE(state.output_folder.take(998).has_value());
}

// At the starting width and down to the least one, with and without details (and so the pool monitor):
// every header and value is there whole and lies inside the panel; only the names wrap, and the folder
// links give way from the front.
TEST(ProjectInfo, ValuesAndHeadersShowWholeAtEveryWidth) {
    for (const bool detailed : {false, true}) {
        for (const float width : {400.0f, ui::SIDE_PANEL_WIDTH, 150.0f, ui::SIDE_PANEL_MIN_WIDTH}) {
            SCOPED_TRACE(std::string(detailed ? "detailed, " : "") + std::to_string(width) + " points");
            test::UiHarness ui;
            AppState state;
            fill_large_project(state);
            state.show_detailed_info = detailed;
            add_empty_slots(state, 123456, 2);
            const auto later = state.pool_monitor.last_refresh + 1s;  // the pool monitor counts the slots
            auto draw = [&] {
                ui::PanelLayout layout;
                if (layout.begin_left(ui::SIDE_PANEL_ID, width, ui::SIDE_PANEL_MIN_WIDTH)) {
                    ui::draw_side_panel(state, later);
                }
                layout.end();
            };
            ui.frames(3, draw);
            const ImGuiWindow* panel = ImGui::FindWindowByName(ui::SIDE_PANEL_ID);
            ASSERT_NE(panel, nullptr);
            ASSERT_FLOAT_EQ(panel->Size.x, width);
            Cells whole = {"Value", "State", "20000 files", "20000 timeline entries", "998"};
            if (detailed)
                whole.insert(whole.end(),
                             {"Task ID", "Command", "Task Id", "busy", "idle", "exiftool", "579"});
            for (const std::string& text : whole) EXPECT_TRUE(ui.shows(text)) << text << '\n' << ui.dump();
            const float line = ImGui::GetTextLineHeight();
            for (const ui::Item& item : ui.items()) {
                EXPECT_GE(item.min.x, panel->InnerClipRect.Min.x) << item.text;
                EXPECT_LE(item.max.x, panel->InnerClipRect.Max.x) << item.text;
                // Values and headers on one line; only below the starting width may the longest value wrap
                // at its blanks.
                if (item.kind != ui::ItemKind::text || item.text.ends_with(":") ||
                    item.text.ends_with("folder") ||
                    (item.text == "20000 timeline entries" && width < ui::SIDE_PANEL_WIDTH)) {
                    continue;
                }
                EXPECT_LE(item.max.y - item.min.y, line + 0.5f) << item.text;
            }
            // Wide enough, the rows stand as a grid: each value beside its name.
            if (width >= 400.0f) {
                EXPECT_GT(ui.get("20000 timeline entries").min.x, ui.get("timeline:").max.x);
                EXPECT_EQ(ui.get("20000 timeline entries").min.y, ui.get("timeline:").min.y);
            }
            const ui::Item* link = ui.find_containing("/output");
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->kind, ui::ItemKind::link);
            EXPECT_TRUE(link->text.starts_with("...") && link->text.ends_with("/output")) << link->text;
        }
    }
}

// Two folders that shorten to the same text are two links: each click opens its own folder.
TEST(ProjectInfo, FoldersShowingTheSameTextOpenTheirOwnPaths) {
    test::FakeBin bin;
    bin.add("xdg-open");
    auto path = bin.prepend_to_path();
    test::UiHarness ui;
    AppState state;
    state.show_detailed_info = true;
    const std::string tail = "/projects/shoot-2026/output-folder";
    state.input_folder = ValHold<std::filesystem::path>("/a" + tail);
    state.unsorted_folder = ValHold<std::filesystem::path>("/b" + tail);
    SidePanel draw{state, ui.now()};
    ui.frames(2, std::ref(draw));
    const auto links = ui.find_all("...ts/shoot-2026/output-folder");
    ASSERT_EQ(links.size(), 2u) << ui.dump();
    ui.click_at(links[1]->centre(), std::ref(draw));
    ASSERT_TRUE(bin.wait_for_calls("xdg-open", 1));
    EXPECT_EQ(bin.calls("xdg-open"), (std::vector<Cells>{{"/b" + tail}}));
    for (const auto& call : bin.invocations("xdg-open")) EXPECT_TRUE(test::wait_until_gone(call.pid));
}

TEST(ProjectInfo, FitTailKeepsTheEndOfAPath) {
    test::UiHarness ui;
    ui.frame([] {
        const std::string path = "/srv/projects/shoot-2026/output";
        const float full = ImGui::CalcTextSize(path.c_str()).x;
        EXPECT_EQ(ui::fit_tail(path, full), path);
        const std::string cut = ui::fit_tail(path, full / 2);
        EXPECT_TRUE(cut.starts_with("...") && path.ends_with(cut.substr(3))) << cut;
        EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, full / 2);
        // Too narrow for anything: the last character still shows, and a character is never split.
        EXPECT_EQ(ui::fit_tail(path, 1.0f), "...t");
        EXPECT_EQ(ui::fit_tail("/data/caf\xC3\xA9", 1.0f), "...\xC3\xA9");
    });
}

TEST(PoolMonitor, RefreshesOnlyWhenMoreThanTheIntervalHasPassed) {
    AppState state;
    PoolMonitor& monitor = state.pool_monitor;
    const auto start = monitor.last_refresh;
    add_empty_slots(state, 7, 2);

    EXPECT_FALSE(ui::refresh_pool_monitor(monitor, start + ui::POOL_REFRESH_INTERVAL));
    EXPECT_TRUE(monitor.exiftool.empty());
    EXPECT_EQ(monitor.last_refresh, start);

    const auto later = start + ui::POOL_REFRESH_INTERVAL + 1ns;
    EXPECT_TRUE(ui::refresh_pool_monitor(monitor, later));
    EXPECT_EQ(monitor.last_refresh, later);
    EXPECT_EQ(monitor.exiftool.at(7), (PoolUsage{0, 2}));

    // The interval counts from the last refresh, not from the start.
    EXPECT_FALSE(ui::refresh_pool_monitor(monitor, later + 400ms));
    EXPECT_TRUE(ui::refresh_pool_monitor(monitor, later + 401ms));
}

TEST(PoolMonitor, RowsPerOwnerWithShortIds) {
    test::UiHarness ui;
    AppState state;
    state.show_detailed_info = true;
    add_empty_slots(state, 1000, 1);
    add_empty_slots(state, 5, 3);
    SidePanel draw{state, state.pool_monitor.last_refresh};

    ui.frame(std::ref(draw));  // no time has passed: the snapshot is still empty
    EXPECT_FALSE(ui.shows("exiftool")) << ui.dump();

    draw.now += 1s;
    ui.frame(std::ref(draw));
    Cells texts = ui.texts();
    const auto header = std::find(texts.begin(), texts.end(), "Command");
    ASSERT_NE(header, texts.end());
    Cells rows(header + 4, texts.end());
    ASSERT_EQ(rows.size(), 8u) << ui.dump();
    // The rows come in the map's order, which changes from run to run.
    if (rows[1] != "1") std::swap_ranges(rows.begin(), rows.begin() + 4, rows.begin() + 4);
    EXPECT_EQ(rows, (Cells{"exiftool", "1", "0", "1", "exiftool", "5", "0", "3"}));

    // A dropped owner is gone at the next refresh.
    {
        auto contents = state.command_pool.pool->lock();
        drop_orphaned_slots(*contents, {5});
    }
    draw.now += 1s;
    ui.frame(std::ref(draw));
    texts = ui.texts();
    EXPECT_EQ(Cells(std::find(texts.begin(), texts.end(), "Command") + 4, texts.end()),
              (Cells{"exiftool", "5", "0", "3"}));
}

}  // namespace
}  // namespace lumo
