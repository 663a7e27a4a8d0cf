#include "ui/side_panel.hpp"

#include <gtest/gtest.h>

#include "state.hpp"
#include "support/fake_bin.hpp"
#include "support/ui_harness.hpp"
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
