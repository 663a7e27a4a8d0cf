#include "ui/sort_options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "engine/state.hpp"
#include "pipeline/sort.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "support/ui_harness.hpp"
#include "timeline/processed_name.hpp"
#include "ui/panels.hpp"
#include "ui/themes.hpp"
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
    // The production level is always there: no option switches it off.
    const Case cases[] = {
        {"C:\\Projects\\Out", only(false, false, false, false, false),
         "C:/Projects/Out/PRODUCTION_NAME/OG_FILE_NAME.file"},
        {"/out", only(false, true, false, true, false),
         "/out/PRODUCTION_NAME/DD-MM-YYYY/TAKE_NUMBER/OG_FILE_NAME.file"},
        {"/out", only(false, false, true, false, false), "/out/PRODUCTION_NAME/SCENE_NAME/OG_FILE_NAME.file"},
        {"", only(false, false, false, false, false), "/PRODUCTION_NAME/OG_FILE_NAME.file"},
        {"", only(true, false, false, false, true),
         "/PRODUCTION_NAME/MEDIA_TYPE/DEVICE_NAME/OG_FILE_NAME.file"},
        // The tree's order: the date folder holds the media-type folders.
        {"/out", SaveLocationOptions{},
         "/out/PRODUCTION_NAME/DD-MM-YYYY/MEDIA_TYPE/SCENE_NAME/TAKE_NUMBER/DEVICE_NAME/OG_FILE_NAME.file"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::save_path_preview(c.folder, c.options), c.preview) << c.folder;
}

// For every combination of the five options, the preview names the very folders the sort makes for a
// recording whose settings enable every level, in the same order.
TEST(SortOptions, PreviewShowsTheFoldersTheSortMakes) {
    test::ScopedEnv utc("TZ", "UTC");
    ::tzset();
    constexpr std::uint64_t T0 = 1699920000000;  // 14-11-2023 00:00 UTC
    const ClientId client{7};
    const std::vector<std::pair<std::string, std::string>> placeholders = {
        {"PRODUCTION_NAME", "Doc"},        {"DD-MM-YYYY", "14-11-2023 +00_00"},
        {"MEDIA_TYPE", "video"},           {"SCENE_NAME", "001 Scene - Kitchen"},
        {"TAKE_NUMBER", "Take 3"},         {"DEVICE_NAME", "Device id - CamA"},
        {"OG_FILE_NAME.file", "clip.mp4"},
    };
    test::TempDir dir("lumo-preview-");
    SortReaders readers{
        [](const std::filesystem::path&) { return std::string("video"); },
        [](const std::filesystem::path&) { return DeviceId{CameraId{"CamA"}}; },
    };
    for (int bits = 0; bits < 32; ++bits) {
        const SaveLocationOptions options{false,           (bits & 1) != 0, (bits & 2) != 0,
                                          (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
        const std::filesystem::path out = dir / std::to_string(bits);
        Timeline timeline = empty_timeline();
        const auto fact = [&](std::uint64_t time, DeviceId device, EntryValue value) {
            timeline.entries.insert(DataEntry{{time, std::move(device)}, std::move(value)});
        };
        fact(T0 + 1000, client, ClockOffset{{T0 + 5000, CameraId{"CamA"}}});
        fact(T0 + 2000, client, ClockOffset{{T0 + 6000, CameraId{"CamA"}}});
        for (EntryValue setting : {EntryValue{ProductionName{"Doc"}}, EntryValue{EnableSceneName{true}},
                                   EntryValue{SceneName{"Kitchen"}}, EntryValue{EnableTakeNumber{true}},
                                   EntryValue{TakeNumber{3}}}) {
            fact(T0 + 1000, client, std::move(setting));
        }
        const auto file = dir.write_file(std::filesystem::path("unsorted") / std::to_string(bits) /
                                             processed_file_name("CamA", T0 + 5500, "clip.mp4"),
                                         "c");
        fact(T0 + 5500, CameraId{"CamA"}, MediaCreated{file});
        TaskProgress progress("sorting");
        ASSERT_TRUE(sort_timeline(timeline, out, progress, options, readers));

        std::string expected = ui::save_path_preview(out.string(), options);
        for (const auto& [placeholder, level] : placeholders) {
            const auto at = expected.find("/" + placeholder);
            if (at != std::string::npos) expected.replace(at + 1, placeholder.size(), level);
        }
        std::vector<std::string> moved;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) moved.push_back(entry.path().string());
        }
        EXPECT_EQ(moved, std::vector<std::string>{expected}) << "options " << bits;
    }
    ::tzset();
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
    EXPECT_NE(ui.find_containing("/srv/out/PRODUCTION_NAME/DD-MM-YYYY/MEDIA_TYPE/"), nullptr) << ui.dump();
    ui.click("Date", std::ref(screen));
    EXPECT_FALSE(options().date);
    EXPECT_EQ(ui.get("Date").checked, false);
    EXPECT_NE(
        ui.find("/srv/out/PRODUCTION_NAME/MEDIA_TYPE/SCENE_NAME/TAKE_NUMBER/DEVICE_NAME/OG_FILE_NAME.file"),
        nullptr)
        << ui.dump();
    EXPECT_TRUE(options().popup_open);
}

// Ticking boxes changes the preview's length; the dialog stays where it was, so the next click aimed at
// a box lands on it and not on the backdrop.
TEST_F(SortOptionsDialog, TogglingCheckboxesLeavesTheDialogWhereItWas) {
    open();
    const ImVec2 heading = ui.get(ui::ItemKind::heading, "Sorting Options").min;
    for (const char* box : {"Date", "Media Type", "Recording Device Name", "Scene", "Take No.", "Date"}) {
        const ImVec2 before = ui.get(box).min;
        ui.click(box, std::ref(screen));
        ui.frame(std::ref(screen));
        ASSERT_TRUE(ui.shows("Sorting Options")) << box;
        EXPECT_EQ(ui.get(box).min, before) << box;
        EXPECT_EQ(ui.get(ui::ItemKind::heading, "Sorting Options").min, heading) << box;
    }
    EXPECT_FALSE(options().file_type);
    EXPECT_FALSE(options().device);
    EXPECT_TRUE(options().popup_open);
}

// A fast double click on the step-3 button opens the dialog; the second click, which lands on the
// backdrop that has just appeared, does not close it again.
// A preview wider than the dialog can grow breaks between folder names, never inside one (not at the '.'
// of "OG_FILE_NAME.file", nor at a '-').
TEST_F(SortOptionsDialog, ALongPreviewWrapsBetweenFolderNames) {
    const std::string folder =
        "/srv/shoots/2026-12-17-harbour-front-commercial/camera-department/"
        "second-unit-material/OUT";
    state.output_folder = ValHold<std::filesystem::path>(folder);
    open();
    const std::string preview = ui::save_path_preview(folder, options());
    const ui::Item* shown = ui.find_containing("OG_FILE_NAME");
    ASSERT_NE(shown, nullptr) << ui.dump();
    std::string joined = shown->text;
    std::erase(joined, '\n');
    EXPECT_EQ(joined, preview);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= shown->text.size();) {
        const std::size_t end = std::min(shown->text.find('\n', start), shown->text.size());
        lines.push_back(shown->text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GT(lines.size(), 1u) << "the preview was meant to be wider than the dialog";
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].front(), '/') << lines[i];
    EXPECT_TRUE(lines.back().ends_with("/OG_FILE_NAME.file")) << lines.back();
    // The toolkit wrapped none of the lines again.
    EXPECT_FLOAT_EQ(shown->max.y - shown->min.y,
                    static_cast<float>(lines.size()) * ImGui::GetTextLineHeight());
}

TEST_F(SortOptionsDialog, DoubleClickOnTheStepButtonLeavesItOpen) {
    ui.frame(std::ref(screen));
    const ImVec2 button = ui.get(OPEN_TEXT).centre();
    ui.click_at(button, std::ref(screen));
    ui.click_at(button, std::ref(screen));
    ui.frames(2, std::ref(screen));
    EXPECT_TRUE(ui.shows("Sorting Options")) << ui.dump();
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
        // Past the double-click time, so the backdrop's click is not taken for the opening double click.
        ui.frames(30, std::ref(screen));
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
