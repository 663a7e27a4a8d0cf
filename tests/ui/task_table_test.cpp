/*
 * Checks the task table at two levels: the texts computed for a row, and the table as drawn. The
 * first tests call the text functions directly on a ShownTask, so no window is needed, and their
 * expected cells fix which state wins when a task has several flags set. The later tests put tasks
 * into an AppState, draw it through a UiHarness and read back the positions and kinds of the items
 * shown. Tasks are added between frames, so a test can tell what the first frame with a new row
 * looks like.
 */
#include "ui/task_table.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/state.hpp"
#include "support/shown_task.hpp"
#include "support/ui_harness.hpp"
#include "ui/panels.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using Cells = std::vector<std::string>;
using test::ShownTask;

// A record that started `ago` before the clock's reading, which the test moves.
TaskProgress started(std::chrono::nanoseconds ago, std::uint64_t position, std::uint64_t total) {
    // The record's clock is a lambda holding its own copy of this shared pointer, so the time
    // point outlives the function. Moving it after the record is made, but before returning, is
    // what produces the elapsed time: a record started at 1h and read at 1h + 61s shows 01:01.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
    TaskProgress record = TaskProgress::with_start_time("sorting clip.mp4", total, [now] { return *now; });
    record.set_position(position);
    *now += ago;
    return record;
}

TEST(TaskTable, CellsOfEachRow) {
    // Each case changes a default ShownTask, which shows as "job", labelled "copying a.mov", with
    // ID 5. A waiting row has its percentage in an extra cell, so with details it has six cells
    // where the other rows have five.
    struct Case {
        const char* what;
        std::function<void(ShownTask&)> set;
        bool detailed;
        Cells cells;  // empty: no row
    };
    // The ID cell is the remainder of the task's id divided by 999: 999 and 1998 both give 0, and
    // 18446744073709551614 gives 158. Different tasks can therefore show the same ID.
    const std::vector<Case> cases = {
        {"waiting", [](ShownTask&) {}, false, {"job", "Waiting", "--:--", "0.0%"}},
        {"waiting, details", [](ShownTask&) {}, true, {"job", "Waiting", "--:--", "0.0%", "copying a.mov", "5"}},
        {"running, total 0, no start time", [](ShownTask& t) { t.running = true; }, false,
         {"job", "0.0%", "--:--", "copying a.mov"}},
        {"running, 1 of 8, first second",
         [](ShownTask& t) {
             // 1 of 8 is 12.5%, and 999ms has not completed a second, so the elapsed time stays at
             // 00:00.
             t.running = true;
             t.record = started(999ms, 1, 8);
         },
         false, {"job", "12.5%", "00:00", "sorting clip.mp4"}},
        {"running, minutes not capped",
         [](ShownTask& t) {
             t.running = true;
             // 6005s is 100 full minutes and 5 seconds; the minutes may take three digits. 2 of 3
             // is rounded to 66.7%.
             t.record = started(6005s, 2, 3);
         },
         true, {"job", "66.7%", "100:05", "sorting clip.mp4", "5"}},
        {"running, an hour stays in minutes",
         [](ShownTask& t) {
             t.running = true;
             t.record = started(3600s, 0, 1);
         },
         false, {"job", "0.0%", "60:00", "sorting clip.mp4"}},
        {"running past its total",
         [](ShownTask& t) {
             t.running = true;
             // 5 of 4 is shown as 125.0%, so a position beyond the total is not clamped.
             t.record.set_total(4);
             t.record.set_position(5);
         },
         false, {"job", "125.0%", "--:--", "copying a.mov"}},
        {"finished whatever its progress",
         [](ShownTask& t) {
             // The running flag and the 1 of 3 are set to show that finished outranks both: the
             // cells read 100%, with no label and no elapsed time.
             t.finished = true;
             t.running = true;
             t.record = started(61s, 1, 3);
         },
         false, {"job", "Finished", "100%", ""}},
        // A failure never passes for a finished task: the row says so and gives the reason.
        {"failed, with its time",
         [](ShownTask& t) {
             // A failure outranks the finished flag. The last cell takes the short reason from
             // set_failure, not the multi-line error text, so the row stays one line high.
             t.finished = true;
             t.record = started(61s, 1, 3);
             t.record.set_error_text("could not solve\n\nCaused by:\n    no sightings");
             t.record.set_failure({"could not solve", false});
         },
         false, {"job", "Failed", "01:01", "could not solve"}},
        {"refused at its start, details",
         [](ShownTask& t) {
             // Without a start time a failed task still gets its row, with dashes for the elapsed
             // time.
             t.finished = true;
             t.record.set_failure({"not all of the values are available", false});
         },
         true, {"job", "Failed", "--:--", "not all of the values are available", "5"}},
        {"cancelled by the user",
         [](ShownTask& t) {
             // The second member of the failure is what turns "Failed" into "Cancelled"; the
             // reason is shown in the same way.
             t.finished = true;
             t.record.set_failure({"user did not pick any files", true});
         },
         false, {"job", "Cancelled", "--:--", "user did not pick any files"}},
        {"finished, details", [](ShownTask& t) { t.finished = true; }, true, {"job", "Finished", "100%", "", "5"}},
        {"id 999", [](ShownTask& t) { t.task_id = 999; }, true,
         {"job", "Waiting", "--:--", "0.0%", "copying a.mov", "0"}},
        {"id 1998", [](ShownTask& t) { t.task_id = 1998; }, true,
         {"job", "Waiting", "--:--", "0.0%", "copying a.mov", "0"}},
        {"largest id", [](ShownTask& t) { t.task_id = 18446744073709551614u; }, true,
         {"job", "Waiting", "--:--", "0.0%", "copying a.mov", "158"}},
        {"background without details",
         [](ShownTask& t) {
             // Background tasks give no cells at all unless details are on, even while running.
             t.background = true;
             t.running = true;
         },
         false, {}},
        {"background with details",
         [](ShownTask& t) {
             t.background = true;
             t.running = true;
         },
         true, {"job", "0.0%", "--:--", "copying a.mov", "5"}},
    };
    for (const Case& c : cases) {
        // A fresh task for each case keeps one case's flags and record from reaching the next.
        ShownTask task;
        c.set(task);
        EXPECT_EQ(ui::task_row_cells(task, c.detailed), c.cells) << c.what;
    }
}

TEST(TaskTable, ElapsedAndPercentageTexts) {
    EXPECT_EQ(ui::elapsed_text(std::nullopt), "--:--");
    // Elapsed time is cut to whole seconds, never rounded up: 59999ms is 59 seconds, not a minute.
    EXPECT_EQ(ui::elapsed_text(59999ms), "00:59");
    EXPECT_EQ(ui::elapsed_text(60s), "01:00");
    EXPECT_EQ(ui::elapsed_text(6005s), "100:05");
    EXPECT_EQ(ui::percentage_text(42.5), "42.5%");
    // Percentages are rounded to one decimal, so 99.96 already reads 100.0% before the work is
    // complete.
    EXPECT_EQ(ui::percentage_text(99.96), "100.0%");
}

// Drawn: strong headers, then the shown tasks in list order as plain labels.
TEST(TaskTable, DrawsHeaderAndRowsInListOrder) {
    test::UiHarness ui;
    AppState state;
    auto add = [&](std::string name, bool background) {
        auto task = std::make_unique<ShownTask>();
        task->task_name = std::move(name);
        task->background = background;
        state.tasks.push_back(std::move(task));
    };
    auto draw = [&] {
        ui::PanelLayout layout;
        if (layout.begin_central("##central")) ui::draw_task_table(state);
        layout.end();
    };

    // With no tasks the headers are still drawn, and no cell is.
    ui.frame(draw);
    EXPECT_EQ(ui.texts(ui::ItemKind::strong), (Cells{"Task", "Progress", "Elapsed"}));
    EXPECT_TRUE(ui.texts(ui::ItemKind::text).empty()) << ui.dump();

    add("import", false);
    // The background task sits between the other two, so the next check shows it being skipped
    // without disturbing their order.
    add("discover input files", true);
    add("sort", false);
    ui.frame(draw);
    EXPECT_EQ(ui.texts(ui::ItemKind::text), (Cells{"import", "Waiting", "--:--", "0.0%",  //
                                                   "sort", "Waiting", "--:--", "0.0%"}));

    state.show_detailed_info = true;
    ui.frame(draw);
    EXPECT_EQ(ui.texts(ui::ItemKind::strong), (Cells{"Task", "Progress", "Elapsed", "State", "ID"}));
    const Cells texts = ui.texts(ui::ItemKind::text);
    // Three waiting rows of six cells make 18, which puts the second row's name at index 6. The
    // size is asserted first because the index below relies on it.
    ASSERT_EQ(texts.size(), 18u) << ui.dump();
    EXPECT_EQ(texts[6], "discover input files");
    // Cells of one row sit side by side.
    EXPECT_LT(ui.get("import").max.x, ui.find_all("Waiting")[0]->min.x);
    EXPECT_FLOAT_EQ(ui.get("import").min.y, ui.find_all("Waiting")[0]->min.y);
}

// A row that comes with a label wider than any before it: in its very first frame the label keeps to
// its own column, and the ID beside it is not drawn over it.
TEST(TaskTable, ANewRowsLongLabelKeepsToItsColumnFromItsFirstFrame) {
    test::UiHarness ui;
    AppState state;
    state.show_detailed_info = true;
    auto draw = [&] {
        ui::PanelLayout layout;
        if (layout.begin_central("##central")) ui::draw_task_table(state);
        layout.end();
    };
    auto add = [&](std::string label, TaskId id) {
        auto task = std::make_unique<ShownTask>();
        task->running = true;
        task->task_id = id;
        task->record = TaskProgress(std::move(label), 2);
        state.tasks.push_back(std::move(task));
    };
    add("short", 7);
    // Several frames with only the short label let the columns settle at its width before the long
    // one arrives.
    ui.frames(3, draw);
    const std::string long_label = "copying a clip with a rather long name, DSC_0001_FINAL_CUT.MP4";
    add(long_label, 8);
    // Exactly one frame is drawn here; a second would give the layout a chance to correct itself
    // and hide the fault this test looks for.
    ui.frame(draw);
    const ui::Item& label = ui.get(long_label);
    const ui::Item& id = ui.get(short_task_id(8));
    EXPECT_LT(label.max.x, id.min.x) << ui.dump();
    EXPECT_LT(ui.get("short").max.x, ui.get(short_task_id(7)).min.x) << ui.dump();
    // The ID column's header sits over the IDs.
    EXPECT_FLOAT_EQ(ui.get(ui::ItemKind::strong, "ID").min.x, id.min.x);

    // Narrower than the label: the label is cut at its column's edge and the headers stay whole.
    test::UiHarness narrow(ImVec2(420.0f, 300.0f));
    narrow.frames(2, draw);
    const ui::Item& cut = narrow.get(long_label);
    const ui::Item& shown_id = narrow.get(short_task_id(8));
    EXPECT_LE(shown_id.max.x, 420.0f) << narrow.dump();
    // Neighbouring headers are compared in pairs, so the loop stops one short of the end.
    const std::vector<std::string> headers = ui::task_table_header(true);
    for (std::size_t i = 0; i + 1 < headers.size(); ++i)
        EXPECT_LT(narrow.get(ui::ItemKind::strong, headers[i]).max.x,
                  narrow.get(ui::ItemKind::strong, headers[i + 1]).min.x)
            << headers[i] << "\n"
            << narrow.dump();
    // The recorded rectangle covers the whole label, including the part cut off. This check keeps
    // the case meaningful: if the label fitted, the checks above would prove nothing about
    // cutting.
    EXPECT_GT(cut.max.x, shown_id.min.x) << "the label was meant to be too wide here";
}

}  // namespace
}  // namespace lumo
