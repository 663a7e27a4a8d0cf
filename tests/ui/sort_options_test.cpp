#include "ui/sort_options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "state.hpp"
#include "themes.hpp"
#include "support/temp_user_dirs.hpp"
#include "support/ui_harness.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace lumo {
namespace {

constexpr const char* OPEN_TEXT = "Sort 0 files processed files";
constexpr const char* START_TEXT = "Start Sorting Processed Files";

TEST(SortOptions, PreviewOfTheLevelsSwitchedOn) {
    auto only = [](bool file_type, bool date, bool scene, bool take, bool device) {
        return SaveLocationOptions{false, file_type, date, scene, take, device};
    };
    struct Case {
        const char* folder;
        SaveLocationOptions options;
        const char* preview;
    };
    const Case cases[] = {
        {"C:\\Projects\\Out", only(false, false, false, false, false), "C:/Projects/Out/OG_FILE_NAME.file"},
        {"/out", only(false, true, false, true, false), "/out/DD-MM-YYYY/TAKE_NUMBER/OG_FILE_NAME.file"},
        {"/out", only(false, false, true, false, false), "/out/SCENE_NAME/OG_FILE_NAME.file"},
        {"/out", only(false, true, false, false, false), "/out/DD-MM-YYYY/OG_FILE_NAME.file"},
        {"", only(false, false, false, false, false), "/OG_FILE_NAME.file"},
        {"", only(true, false, false, false, false), "/MEDIA_TYPE/OG_FILE_NAME.file"},
        // The tree's order: the date folder holds the media-type folders.
        {"/out", SaveLocationOptions{},
         "/out/DD-MM-YYYY/MEDIA_TYPE/SCENE_NAME/TAKE_NUMBER/DEVICE_NAME/OG_FILE_NAME.file"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::save_path_preview(c.folder, c.options), c.preview) << c.folder;
}

// The main window's part in it: the step-3 button opens the dialog while the options are free, and the
// dialog is laid out after the panels.
struct Screen {
    AppState& state;
    void operator()() {
        ui::PanelLayout layout;
        if (layout.begin_central("##central") && ui::button(OPEN_TEXT)) ui::show_sort_options(state);
        layout.end();
        ui::draw_sort_options(state);
    }
};

struct SortOptionsDialog : ::testing::Test {
    test::TempUserDirs dirs;
    test::UiHarness ui;
    AppState state;
    Screen screen{state};

    void SetUp() override { state.output_folder = ValHold<std::filesystem::path>("/srv/out"); }
    const SaveLocationOptions& options() const { return state.save_location_options.view(); }
    void open() {
        ui.frame(std::ref(screen));
        ui.click(OPEN_TEXT, std::ref(screen));
        ui.frame(std::ref(screen));  // the dialog takes its size in the frame after it first shows
        ASSERT_TRUE(ui.shows("Sorting Options")) << ui.dump();
    }
};

TEST_F(SortOptionsDialog, OpeningClickIsNoBackdropClick) {
    open();
    ui.frames(2, std::ref(screen));
    EXPECT_TRUE(ui.shows("Sorting Options"));
    EXPECT_TRUE(options().popup_open);
    EXPECT_EQ(ui.get(ui::ItemKind::heading, "Sorting Options").kind, ui::ItemKind::heading);
    EXPECT_EQ(ui.texts(ui::ItemKind::checkbox),
              (std::vector<std::string>{"Media Type", "Date", "Scene", "Take No.", "Recording Device Name"}));
    EXPECT_TRUE(state.tasks.empty());
}

TEST_F(SortOptionsDialog, CheckboxShowsInThePreviewInTheSameFrame) {
    open();
    EXPECT_NE(ui.find_containing("/srv/out/DD-MM-YYYY/MEDIA_TYPE/"), nullptr) << ui.dump();
    ui.click("Date", std::ref(screen));
    EXPECT_FALSE(options().date);
    EXPECT_EQ(ui.get("Date").checked, false);
    EXPECT_NE(ui.find("/srv/out/MEDIA_TYPE/SCENE_NAME/TAKE_NUMBER/DEVICE_NAME/OG_FILE_NAME.file"), nullptr)
        << ui.dump();
    EXPECT_TRUE(options().popup_open);
}

// An unticked box is filled like the dialog behind it in the light look: its frame line is what shows it.
TEST_F(SortOptionsDialog, UntickedBoxShowsAFrameInBothLooks) {
    for (const Look look : {Look::light, Look::dark}) {
        SCOPED_TRACE(look == Look::light ? "light" : "dark");
        set_look(look);
        state.save_location_options.edit_if_free()->file_type = false;
        open();
        const ui::Item& box = ui.get(ui::ItemKind::checkbox, "Media Type");
        ASSERT_EQ(box.checked, false);
        const float side = box.max.y - box.min.y;
        const float behind = test::luminance(ImGui::GetColorU32(ImGuiCol_PopupBg));
        float contrast = 0.0f;
        for (const ImU32 colour : ui.colours_within(box.min, ImVec2(box.min.x + side, box.max.y))) {
            contrast = std::max(contrast, std::abs(test::luminance(colour) - behind));
        }
        EXPECT_GT(contrast, 0.2f);
        ui.click("Cancel", std::ref(screen));
    }
}

// Backdrop, Escape and "Cancel" close the dialog without a sort and keep what the user ticked.
TEST_F(SortOptionsDialog, ClosingWithoutStartingKeepsTheFlags) {
    const std::vector<std::pair<const char*, std::function<void()>>> closers = {
        {"backdrop", [&] { ui.click_at(ImVec2(5.0f, 590.0f), std::ref(screen)); }},
        {"Escape", [&] { ui.press_key(ImGuiKey_Escape, std::ref(screen)); }},
        {"Cancel", [&] { ui.click("Cancel", std::ref(screen)); }},
    };
    bool scene = true;
    for (const auto& [what, close] : closers) {
        open();
        ui.click("Scene", std::ref(screen));
        scene = !scene;
        ui.frame(std::ref(screen));  // the dialog fits the new preview's width and centres again
        close();
        ui.frame(std::ref(screen));
        EXPECT_FALSE(ui.shows("Sorting Options")) << what;
        EXPECT_FALSE(options().popup_open) << what;
        EXPECT_EQ(options().scene, scene) << what;
        EXPECT_TRUE(state.tasks.empty()) << what;
        EXPECT_TRUE(ui.shows(OPEN_TEXT)) << what;
    }
    open();
    EXPECT_EQ(ui.get("Scene").checked, scene);
}

TEST_F(SortOptionsDialog, StartQueuesOneSortAndCloses) {
    open();
    ui.click("Take No.", std::ref(screen));
    ui.frame(std::ref(screen));
    ui.click(START_TEXT, std::ref(screen));
    ASSERT_EQ(state.tasks.size(), 1u);
    EXPECT_EQ(state.tasks[0]->name(), "sort processed files files");
    EXPECT_FALSE(options().popup_open);
    EXPECT_FALSE(options().take);
    ui.frames(2, std::ref(screen));
    EXPECT_FALSE(ui.shows("Sorting Options"));
    EXPECT_EQ(state.tasks.size(), 1u);
}

// While a task has borrowed the options the dialog is not drawn; it comes back with them.
TEST_F(SortOptionsDialog, HiddenWhileTheOptionsAreHeld) {
    open();
    ASSERT_TRUE(state.save_location_options.take(42).has_value());
    ui.frame(std::ref(screen));
    EXPECT_FALSE(ui.shows("Sorting Options"));
    ui::show_sort_options(state);  // nothing to open while held
    SaveLocationOptions back;
    back.popup_open = true;
    ASSERT_TRUE(state.save_location_options.put_back(back, KEY_SAVE_LOCATION_OPTIONS));
    ui.frame(std::ref(screen));
    EXPECT_TRUE(ui.shows("Sorting Options"));
}

}  // namespace
}  // namespace lumo
