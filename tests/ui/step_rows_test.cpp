#include "ui/step_rows.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/state.hpp"
#include "support/ui_harness.hpp"
#include "tasks/catalogue.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::UiHarness;
using ui::ItemKind;

std::vector<fs::path> some_files(std::size_t n) {
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < n; ++i) files.emplace_back("/media/card/clip" + std::to_string(i) + ".mp4");
    return files;
}

Timeline timeline_with(std::size_t entries) {
    Timeline timeline = empty_timeline();
    for (std::size_t i = 0; i < entries; ++i) {
        DataEntry entry;
        entry.time.internal_clock = i + 1;
        timeline.entries.insert(entry);
    }
    // Facts the sort is working on are not counted.
    DataEntry other;
    other.time.internal_clock = 999;
    timeline.metadata.insert(other);
    return timeline;
}

// The top panel as the main window places it.
struct TopPanel {
    AppState& state;
    void operator()() const {
        ui::PanelLayout layout;
        if (layout.begin_top("##top", 20.0f)) ui::draw_top_panel(state);
        layout.end();
    }
};

std::vector<std::string> hints(const UiHarness& ui) {
    std::vector<std::string> shown;
    for (const ui::Item* item : {ui.find(ui::CLEAR_DATA_HINT), ui.find(ui::IMPORT_MEDIA_HINT),
                                 ui.find(ui::PROCESS_HINT), ui.find(ui::SORT_HINT)}) {
        if (!item) continue;
        EXPECT_EQ(item->kind, ItemKind::label) << item->text;
        EXPECT_EQ(item->background, ui::HINT_BACKGROUND) << item->text;
        shown.push_back(item->text);
    }
    return shown;
}

struct HintCase {
    std::size_t n, u, t;
    bool hold_new_files = false;  // a task holds the value: its display copy is what counts
    bool hold_timeline = false;
    std::vector<std::string> expected;
};

TEST(StepRows, HintsFollowTheCountsOfTheValuesAsDisplayed) {
    const std::string h0 = ui::CLEAR_DATA_HINT, h1 = ui::IMPORT_MEDIA_HINT, h2 = ui::PROCESS_HINT,
                      h3 = ui::SORT_HINT;
    const std::vector<HintCase> cases = {
        {0, 0, 0, false, false, {h1}},
        {0, 0, 4, false, false, {h0}},
        {3, 0, 0, false, false, {h1, h2}},
        {3, 0, 4, false, false, {h1}},
        {3, 2, 0, false, false, {h1, h2}},
        {3, 2, 4, false, false, {h1, h2}},
        {0, 2, 0, false, false, {h1}},
        {0, 2, 4, false, false, {h1, h3}},
        {1, 1, 1, false, false, {h1, h2}},
        // Held values count through the copy kept for display, not the list the task works on.
        {3, 0, 0, true, false, {h1, h2}},
        {0, 0, 4, false, true, {h0}},
        {0, 2, 4, true, true, {h1, h3}},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE("N=" + std::to_string(c.n) + " U=" + std::to_string(c.u) + " T=" + std::to_string(c.t) +
                     (c.hold_new_files ? " new_files held" : "") + (c.hold_timeline ? " timeline held" : ""));
        AppState state;
        state.new_files = ValHold<std::vector<fs::path>>(some_files(c.n));
        state.unsorted_files = ValHold<std::vector<fs::path>>(some_files(c.u));
        state.timeline = ValHold<Timeline>(timeline_with(c.t));
        std::vector<fs::path> borrowed_files;
        Timeline borrowed_timeline;
        if (c.hold_new_files) {
            borrowed_files = state.new_files.take(7).value();
            borrowed_files.clear();
        }
        if (c.hold_timeline) {
            borrowed_timeline = state.timeline.take(8).value();
            borrowed_timeline.entries.clear();
        }
        UiHarness ui;
        ui.frame(TopPanel{state});
        EXPECT_EQ(hints(ui), c.expected);
        // All four buttons are there whatever the counts, with the counts in their texts.
        EXPECT_TRUE(ui.find(ItemKind::button, ui::CLEAR_DATA_TEXT));
        EXPECT_TRUE(ui.find(ItemKind::button, ui::IMPORT_MEDIA_TEXT));
        EXPECT_TRUE(ui.find(ItemKind::button, ui::process_button_text(c.n)));
        EXPECT_TRUE(ui.find(ItemKind::button, ui::sort_button_text(c.u)));
        // Each hint sits to the right of its own button, on its row.
        if (const ui::Item* hint = ui.find(ui::IMPORT_MEDIA_HINT)) {
            const ui::Item& button = ui.get(ItemKind::button, ui::IMPORT_MEDIA_TEXT);
            EXPECT_GT(hint->min.x, button.max.x);
            EXPECT_LT(hint->min.y, button.max.y);
            EXPECT_GT(hint->max.y, button.min.y);
        }
    }
}

// The hint's background is the program's own light yellow in both looks, so its text must be dark in both.
TEST(StepRows, HintTextIsDarkOnItsYellowInBothLooks) {
    AppState state;
    UiHarness ui;
    for (const Look look : {Look::light, Look::dark}) {
        set_look(look);
        ui.frames(2, TopPanel{state});  // the panel fits its height to the rows of the frame before
        const ui::Item& hint = ui.get(ItemKind::label, ui::IMPORT_MEDIA_HINT);
        std::size_t glyph_vertices = 0;
        for (const ImU32 colour : ui.colours_within(hint.min, hint.max)) {
            if (colour == ui::HINT_BACKGROUND) continue;
            ++glyph_vertices;
            EXPECT_LT(test::luminance(colour), 0.25f) << (look == Look::light ? "light" : "dark");
        }
        EXPECT_GT(glyph_vertices, 0u);
    }
}

TEST(StepRows, ButtonTextsCarryTheCountInDecimalAndStayPlural) {
    EXPECT_EQ(ui::process_button_text(3), "Process 3 files from input");
    EXPECT_EQ(ui::process_button_text(1), "Process 1 files from input");
    EXPECT_EQ(ui::sort_button_text(3), "Sort 3 files processed files");
    EXPECT_EQ(ui::sort_button_text(12345), "Sort 12345 files processed files");
}

std::vector<std::string> task_names(const AppState& state) {
    std::vector<std::string> names;
    for (const auto& task : state.tasks) names.emplace_back(task->name());
    return names;
}

TEST(StepRows, ClearDataAndImportMediaQueueOneTaskHoweverOftenClicked) {
    AppState state;
    UiHarness ui;
    TopPanel draw{state};
    ui.frames(2, draw);  // the panel's height fits its contents from the second frame
    ui.click(ItemKind::button, ui::CLEAR_DATA_TEXT, draw);
    ui.click(ItemKind::button, ui::CLEAR_DATA_TEXT, draw);
    const std::string reset(new_reset_data_task()->name());
    EXPECT_EQ(task_names(state), std::vector<std::string>{reset});

    // A files import picked elsewhere does not block the folders import: their names differ.
    state.push_task(new_import_media_task(true));
    ui.click(ItemKind::button, ui::IMPORT_MEDIA_TEXT, draw);
    ui.click(ItemKind::button, ui::IMPORT_MEDIA_TEXT, draw);
    const std::string files(new_import_media_task(true)->name());
    const std::string folders(new_import_media_task(false)->name());
    ASSERT_NE(files, folders);
    EXPECT_EQ(task_names(state), (std::vector<std::string>{reset, files, folders}));
}

TEST(StepRows, ProcessQueuesEveryClickEvenWithNothingImported) {
    AppState state;
    UiHarness ui;
    TopPanel draw{state};
    ui.frames(2, draw);  // the panel's height fits its contents from the second frame
    ui.click(ItemKind::button, ui::process_button_text(0), draw);
    ui.click(ItemKind::button, ui::process_button_text(0), draw);
    const std::string process(new_process_input_files_task()->name());
    EXPECT_EQ(task_names(state), (std::vector<std::string>{process, process}));
}

TEST(StepRows, SortQueuesAtOnceWhileTheOptionsAreHeldAndOnlyOpensTheDialogWhileFree) {
    AppState state;
    UiHarness ui;
    TopPanel draw{state};
    ui.frames(2, draw);  // the panel's height fits its contents from the second frame
    ui.click(ItemKind::button, ui::sort_button_text(0), draw);
    EXPECT_TRUE(state.tasks.empty()) << "the sort waits for the dialog's start button";

    ASSERT_TRUE(state.save_location_options.edit_if_free());
    state.save_location_options.edit_if_free()->popup_open = true;
    ASSERT_TRUE(state.save_location_options.take(42));  // the holder takes the flag along
    ui.click(ItemKind::button, ui::sort_button_text(0), draw);
    ui.click(ItemKind::button, ui::sort_button_text(0), draw);
    const std::string sort(new_sort_processed_files_task()->name());
    EXPECT_EQ(task_names(state), (std::vector<std::string>{sort, sort}));
}

TEST(TasksMenu, RowShowsOnlyWithDetailedInfoAndOffersTheLookToggle) {
    AppState state;
    state.task_menu = build_task_menu();
    UiHarness ui;
    TopPanel draw{state};
    ui.frames(2, draw);  // the panel's height fits its contents from the second frame
    EXPECT_FALSE(ui.shows(ui::TASKS_MENU_TEXT));
    EXPECT_FALSE(ui.find(ItemKind::look_toggle, ui::MOON_TEXT));

    state.show_detailed_info = true;
    ui.frame(draw);
    EXPECT_EQ(ui.get(ui::TASKS_MENU_TEXT).kind, ItemKind::menu_button);
    ui.click(ItemKind::look_toggle, ui::MOON_TEXT, draw);
    EXPECT_EQ(current_look(), Look::dark);
    ui.frame(draw);
    EXPECT_TRUE(ui.find(ItemKind::look_toggle, ui::SUN_TEXT));
    // The step rows stay below it.
    EXPECT_GT(ui.get(ItemKind::button, ui::CLEAR_DATA_TEXT).min.y, ui.get(ui::TASKS_MENU_TEXT).max.y);
}

TEST(TasksMenu, APickQueuesTheVeryInstanceShownAndTheMenuComesBackNew) {
    AppState state;
    state.show_detailed_info = true;
    state.task_menu = build_task_menu();
    // One of the same name already listed: the menu queues without that check.
    const std::string reset(new_reset_data_task()->name());
    ASSERT_TRUE(state.add_task(new_reset_data_task()));

    std::set<TaskId> old_ids;
    std::vector<std::string> names;
    TaskId shown_id = 0;
    for (const auto& task : state.task_menu) {
        old_ids.insert(task->id());
        names.emplace_back(task->name());
        if (task->name() == reset) shown_id = task->id();
    }
    ASSERT_NE(shown_id, 0u);

    UiHarness ui;
    TopPanel draw{state};
    ui.frames(2, draw);  // the panel's height fits its contents from the second frame
    ui.click(ui::TASKS_MENU_TEXT, draw);
    ui.frame(draw);
    EXPECT_EQ(ui.texts(ItemKind::menu_entry), names);
    ui.hover(reset, draw);
    EXPECT_TRUE(ui.find(ItemKind::hover_text, ui::TASK_DESCRIPTION_TEXT));
    ui.click(ItemKind::menu_entry, reset, draw);

    ASSERT_EQ(state.tasks.size(), 2u);
    EXPECT_EQ(state.tasks[1]->id(), shown_id);
    EXPECT_EQ(state.tasks[1]->name(), reset);
    ASSERT_EQ(state.task_menu.size(), 11u);
    std::set<TaskId> new_ids;
    for (const auto& task : state.task_menu) {
        EXPECT_FALSE(old_ids.contains(task->id()));
        new_ids.insert(task->id());
    }
    EXPECT_EQ(new_ids.size(), 11u);
    ui.frame(draw);
    EXPECT_FALSE(ui.find(ItemKind::menu_entry, reset)) << "the menu closes after a pick";
}

}  // namespace
}  // namespace lumo
