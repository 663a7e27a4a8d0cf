// The whole flow of a small shoot through the program's own window and frame step: import from a card,
// processing, sort. Real ExifTool, FFmpeg and ImageMagick on media made at test time; zenity is a script
// answering the picker and the import question.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/frame_loop.hpp"
#include "base/fatal.hpp"
#include "engine/failure_reports.hpp"
#include "engine/state.hpp"
#include "support/child_processes.hpp"
#include "support/fake_bin.hpp"
#include "support/fake_task.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_zenity.hpp"
#include "support/temp_user_dirs.hpp"
#include "support/ui_harness.hpp"
#include "tasks/catalogue.hpp"
#include "tasks/setup.hpp"
#include "timeline/lin_algebra.hpp"
#include "timeline/processed_name.hpp"
#include "ui/step_rows.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::files_below;
using test::SCRIPTED_ZENITY;
using test::write_at;
using namespace std::chrono_literals;
using ui::ItemKind;

// The client's clock at the first clock code: 01-05-2023 12:00:00 UTC, in milliseconds.
constexpr std::uint64_t T0 = 1682942400000;
constexpr int CLIENT = 3;
constexpr const char* START_SORTING_TEXT = "Start Sorting Processed Files";

// No task is listed: the finished ones are retired and their follow-ups done too.
bool idle(const AppState& state) {
    return state.tasks.empty();
}

std::string task_report(const AppState& state) {
    std::string report;
    for (const auto& task : state.tasks) {
        const TaskProgress progress = task->progress();
        report += std::string(task->name()) + ": " + progress.label();
        if (auto error = progress.error_text()) report += " (error: " + *error + ")";
        report += '\n';
    }
    return report;
}

class WholeFlow : public testing::Test {
protected:
    void SetUp() override {
        ::tzset();
        const fs::path zenity = bin_.dir() / "zenity";
        write_at(zenity, SCRIPTED_ZENITY);
        fs::permissions(zenity, fs::perms::owner_all);
        dirs_.set_env("DISPLAY", ":lumo-test");
        dirs_.set_env("WAYLAND_DISPLAY", std::nullopt);
        // zenity's stand-in first; the "magick" shim next to the executable after it.
        const char* path = std::getenv("PATH");
        dirs_.set_env("PATH", bin_.dir().string() + ":" + test::exe_dir().string() + ":" + (path ? path : ""));
        ui_.set_delta_time(600ms);
    }

    void TearDown() override {
        set_fatal_handler(nullptr);  // the first frame installed the crash dialog
        utc_.reset();
        ::tzset();
    }

    // The card: two cameras' clips and a still showing the client's clock codes, and the settings text.
    // Each camera's clock sits at its own offset from the client's.
    fs::path make_card() {
        const fs::path dcim = card_ / "DCIM";
        const fs::path work = dirs_.root() / "work";
        test::ClipSpec clip;
        clip.width = 320;
        clip.height = 240;
        clip.frames = 10;
        clip.client = CLIENT;

        clip.first_clock = T0;  // camera A runs 10 s ahead
        clip.creation_time = "2023-05-01T12:00:10Z";
        test::make_clock_clip(dcim / "100CAMA/A001.mp4", work / "a", clip);
        test::write_tags(dcim / "100CAMA/A001.mp4", {"-Make=Lumo", "-Model=CamA"});

        clip.first_clock = T0 + 5000;  // camera B is two hours and 3 s behind
        clip.creation_time = "2023-05-01T10:00:02Z";
        test::make_clock_clip(dcim / "101CAMB/B001.mp4", work / "b", clip);
        test::write_tags(dcim / "101CAMB/B001.mp4", {"-Make=Lumo", "-Model=CamB"});

        // The still camera is an hour behind; it needs two sightings for its clock to be solved.
        for (const int seconds : {20, 30}) {
            const fs::path still = dcim / ("102STIL/IMG_00" + std::to_string(seconds) + ".jpg");
            test::make_code_still(still, work / "s", std::to_string(T0 + seconds * 1000) + "-3");
            test::write_tags(still, {"-Make=Lumo", "-Model=Still",
                                     "-DateTimeOriginal=2023:05:01 11:00:" + std::to_string(seconds)});
        }

        // The settings, a minute before the first recording on the client's clock.
        const std::string at = std::to_string(CLIENT) + "," + std::to_string(T0 - 60000) + ",";
        write_at(dcim / "settings.txt", at + "productionName,Flow Test\n" + at + "enableSceneName,true\n" + at +
                                            "sceneName,Kitchen\n" + at + "enableTakeNumber,true\n" + at +
                                            "takeNumber,4\n");
        return dcim;
    }

    void draw() { app().frame(); }

    // The running program: the first one, or the one started again after it was ended.
    App& app() { return restarted_ ? *restarted_ : app_; }

    // Ends the program's state as closing the window does (nothing is saved on the way out) and starts the
    // program again on the same user folders.
    void restart_program() { restarted_.emplace(ui_.clock(), flow_hooks()); }

    static AppHooks flow_hooks() {
        AppHooks hooks = default_app_hooks();
        hooks.start_update_check = nullptr;  // nothing reaches the network
        hooks.probe_dependencies = nullptr;  // the outside programs are here
        return hooks;
    }

    // Runs frames until a task's row shows it failed with `reason`: the failed row shows for one poll,
    // until the engine retires it.
    bool row_tells_failure(const std::string& reason) {
        for (int frame = 0; frame < 600; ++frame) {
            ui_.frame([this] { draw(); });
            if (ui_.shows("Failed") && ui_.shows(reason)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The program's folder of default project folders.
    fs::path data_dir() const { return dirs_.data_home() / "Quorvell" / "Lumo" / "data"; }

    // What zenity was asked so far, once it holds `part`: failure dialogs are shown on threads of their own.
    std::string zenity_calls_holding(std::string_view part) {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        std::string calls;
        while (std::chrono::steady_clock::now() < limit) {
            calls = test::read_file(bin_.dir() / "zenity.calls");
            if (calls.find(part) != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        return calls;
    }

    // Runs frames, with short real pauses for the workers, until `done` holds while no task waits or runs.
    void run_until(const std::function<bool(const AppState&)>& done, const char* what) {
        const auto limit = std::chrono::steady_clock::now() + 4min;
        for (int frame = 0; frame < 3000 && std::chrono::steady_clock::now() < limit; ++frame) {
            ui_.frame([this] { draw(); });
            const AppState* state = app().state();
            if (state && idle(*state) && done(*state)) return;
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "gave up waiting for " << what << "\ntasks:\n"
               << (app().state() ? task_report(*app().state()) : "none") << "window:\n"
               << ui_.dump();
    }

    // "Sort" for `count` unsorted files, then the options dialog started with the options as they are; runs
    // until the sort has put files below `output` and emptied the list.
    void sort_as_the_options_are(std::size_t count, const fs::path& output) {
        click(ui::sort_button_text(count));
        ui_.set_delta_time(1ms);
        ui_.frame([this] { draw(); });
        ASSERT_TRUE(ui_.shows("Sorting Options")) << ui_.dump();
        click(START_SORTING_TEXT);
        run_until(
            [&](const AppState& s) {
                return s.unsorted_files.view().empty() && !files_below(output).empty();
            },
            "the sort");
    }

    // The clock hardly moves for the two frames of a click, so no poll or rescan starts a task between the
    // idle frame and the click: the clicked task is the next one started.
    void click(std::string_view button) {
        ui_.set_delta_time(1ms);
        ui_.click(ItemKind::button, button, [this] { draw(); });
        ui_.set_delta_time(600ms);
    }

    std::optional<test::ScopedEnv> utc_{std::in_place, "TZ", "UTC"};
    test::TempUserDirs dirs_;
    test::FakeBin bin_;
    fs::path card_ = dirs_.root() / "card";
    test::UiHarness ui_;
    App app_{ui_.clock(), flow_hooks()};
    std::optional<App> restarted_;
};

// Every card file once in the tree, the clips and stills after the settings on the client's clock whatever
// their cameras' offsets, and nothing left behind in the project folders.
void expect_card_sorted(const std::vector<std::string>& card_files, const fs::path& output) {
    const std::vector<std::string> sorted = files_below(output);
    EXPECT_EQ(sorted.size(), card_files.size()) << testing::PrintToString(sorted);
    std::map<std::string, int> by_name;
    for (const std::string& file : sorted) ++by_name[fs::path(file).filename().string()];
    for (const std::string& file : card_files)
        EXPECT_EQ(by_name[fs::path(file).filename().string()], 1)
            << file << " in " << testing::PrintToString(sorted);
    const std::string take = "Flow Test/01-05-2023 +00_00/";
    const std::string scene = "/001 Scene - Kitchen/Take 4/Device id - ";
    for (const std::string& expected :
         {take + "video" + scene + "Lumo-CamA/A001.mp4", take + "video" + scene + "Lumo-CamB/B001.mp4",
          take + "image" + scene + "Lumo-Still/IMG_0020.jpg",
          take + "image" + scene + "Lumo-Still/IMG_0030.jpg"}) {
        EXPECT_NE(std::find(sorted.begin(), sorted.end(), expected), sorted.end())
            << expected << " in " << testing::PrintToString(sorted);
    }
}

TEST_F(WholeFlow, ImportProcessAndSortPutEveryCardFileOnceIntoTheTree) {
    const fs::path dcim = make_card();
    const std::vector<std::string> card_files = files_below(card_);
    ASSERT_EQ(card_files.size(), 5u);
    write_at(bin_.dir() / "picks", dcim.string() + "\n");
    write_at(bin_.dir() / "answer", "No\n");  // the originals go once their copies are verified

    run_until([](const AppState& state) { return !state.output_folder.view().empty(); }, "the setup");
    AppState& state = *app_.state();
    const fs::path input = state.input_folder.view();
    const fs::path unsorted = state.unsorted_folder.view();
    const fs::path output = state.output_folder.view();
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(unsorted.empty());

    // Step 1: the card's files below the input folder, listed as new files.
    click(ui::IMPORT_MEDIA_TEXT);
    run_until([&](const AppState& s) { return s.new_files.view().size() == card_files.size(); }, "the import");
    EXPECT_EQ(files_below(input).size(), card_files.size());
    EXPECT_TRUE(files_below(card_).empty()) << "the originals were to be removed";
    const std::string calls = test::read_file(bin_.dir() / "zenity.calls");
    EXPECT_NE(calls.find("--title=Import Files\n"), std::string::npos) << calls;

    // Step 2: every file moved into the unsorted folder and its facts into the timeline.
    click(ui::process_button_text(card_files.size()));
    run_until([&](const AppState& s) { return s.unsorted_files.view().size() == card_files.size(); },
              "the processing");
    EXPECT_TRUE(state.new_files.view().empty());
    EXPECT_TRUE(files_below(input).empty());
    EXPECT_FALSE(state.timeline.view().entries.empty());

    // Step 3: the options dialog, started with the options as they are.
    sort_as_the_options_are(card_files.size(), output);

    expect_card_sorted(card_files, output);
    EXPECT_TRUE(files_below(input).empty());
    EXPECT_TRUE(files_below(unsorted).empty());
}

// Processing done, the window closed, the program started again: what processing learnt is read back, and
// the sort makes the same tree as without the restart.
TEST_F(WholeFlow, ProcessEndTheProgramStartAgainAndSortMakesTheSameTree) {
    const fs::path dcim = make_card();
    const std::vector<std::string> card_files = files_below(card_);
    write_at(bin_.dir() / "picks", dcim.string() + "\n");
    write_at(bin_.dir() / "answer", "Yes\n");  // the originals stay on the card

    run_until([](const AppState& state) { return !state.output_folder.view().empty(); }, "the setup");
    click(ui::IMPORT_MEDIA_TEXT);
    run_until([&](const AppState& s) { return s.new_files.view().size() == card_files.size(); },
              "the import");
    click(ui::process_button_text(card_files.size()));
    run_until([&](const AppState& s) { return s.unsorted_files.view().size() == card_files.size(); },
              "the processing");
    const Timeline learnt = clone_timeline(app().state()->timeline.view());
    ASSERT_FALSE(learnt.entries.empty());

    restart_program();
    run_until([&](const AppState& s) { return s.unsorted_files.view().size() == card_files.size(); },
              "the start after the restart");
    AppState& state = *app().state();
    EXPECT_TRUE(state.timeline.view() == learnt);
    const fs::path output = state.output_folder.view();

    sort_as_the_options_are(card_files.size(), output);
    expect_card_sorted(card_files, output);
    EXPECT_TRUE(files_below(state.unsorted_folder.view()).empty());
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Every camera saw the client's clock code once: no clock can be solved, so the sort fails, says why in
// its row and in an error dialog, and moves nothing.
TEST_F(WholeFlow, SortThatCannotSolveTheClocksTellsWhyAndMovesNothing) {
    const fs::path unsorted = data_dir() / UNSORTED_FOLDER_NAME;
    Timeline timeline = empty_timeline();
    for (const auto& [camera, seen_at] : {std::pair{"CamA", T0 + 5000}, std::pair{"CamB", T0 + 9000}}) {
        timeline.entries.insert(DataEntry{{T0 + 1000, ClientId{CLIENT}}, ClockOffset{{seen_at, CameraId{camera}}}});
        const fs::path clip = unsorted / processed_file_name(camera, seen_at + 500, "clip.mp4");
        write_at(clip, camera);
        timeline.entries.insert(DataEntry{{seen_at + 500, CameraId{camera}}, MediaCreated{clip}});
    }
    const std::vector<std::string> before = files_below(unsorted);

    run_until([](const AppState& state) { return state.unsorted_files.view().size() == 2; }, "the setup");
    AppState& state = *app_.state();
    state.timeline = ValHold<Timeline>(std::move(timeline));
    const fs::path output = state.output_folder.view();

    click(ui::sort_button_text(2));
    ui_.set_delta_time(1ms);
    ui_.frame([this] { draw(); });
    ASSERT_TRUE(ui_.shows("Sorting Options")) << ui_.dump();
    click(START_SORTING_TEXT);
    const std::string reason(NOT_CONNECTED_ERROR);
    EXPECT_TRUE(row_tells_failure(reason)) << ui_.dump();
    run_until([](const AppState&) { return true; }, "the sort's end");

    const std::string calls = zenity_calls_holding(reason);
    EXPECT_NE(calls.find("--error\n--no-markup\n--title=" + std::string(TASK_FAILED_TITLE) +
                         "\n--text=The task \"sort processed files files\" failed:\n\n" + reason + "\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(files_below(unsorted), before);
    EXPECT_TRUE(files_below(output).empty());
}

// A file that cannot reach the unsorted folder (a file of its processed name is already there) fails the
// processing task, whose row and dialog count and name it; the fact of the file that did move is kept in
// the timeline, and the file left behind is still in the input folder, listed as new.
TEST_F(WholeFlow, ProcessingThatLeavesAFileBehindTellsItAndKeepsTheFactsOfTheMovedOne) {
    const fs::path input = data_dir() / INPUT_FOLDER_NAME;
    const fs::path unsorted = data_dir() / UNSORTED_FOLDER_NAME;
    // Names that carry the markers need no metadata: the device and time come from the name.
    const fs::path moving = input / "DEVICE_IDCamTIMESTAMP5-moving.jpg";
    const fs::path stuck = input / "DEVICE_IDCamTIMESTAMP6-stuck.jpg";
    write_at(moving, "m");
    write_at(stuck, "s");
    write_at(unsorted / ("DEVICE_IDCamTIMESTAMP6-" + stuck.filename().string()), "earlier");
    run_until([](const AppState& state) { return state.new_files.view().size() == 2; }, "the setup");
    AppState& state = *app_.state();

    click(ui::process_button_text(2));
    const std::string reason = "1 of 2 files were not processed";
    EXPECT_TRUE(row_tells_failure(reason)) << ui_.dump();
    run_until([](const AppState&) { return true; }, "the processing's end");

    const std::string calls = zenity_calls_holding(reason);
    EXPECT_NE(calls.find("--text=The task \"process new files\" failed:\n\n" + reason + "\n"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find(stuck.string() + ": "), std::string::npos) << calls;
    EXPECT_EQ(test::read_file(stuck), "s");
    EXPECT_EQ(state.new_files.view(), std::vector<fs::path>{stuck});
    const DataEntry moved{{5, CameraId{"Cam"}},
                          MediaCreated{unsorted / ("DEVICE_IDCamTIMESTAMP5-" + moving.filename().string())}};
    EXPECT_TRUE(state.timeline.view().entries.contains(moved));
    EXPECT_TRUE(fs::exists(std::get<MediaCreated>(moved.val).path));
    // The folders are listed afresh after the failed run too: the moved file beside the earlier one.
    run_until([](const AppState& s) { return s.unsorted_files.view().size() == 2; }, "the rescan after it");
}

// A clip that cannot be moved (a file stands where its production's folder should be) fails the sort after
// its walk: the other clip is sorted, and the timeline falls back to the one held before the sort. Once the
// way is clear, the next sort files the left-over clip under the production it was announced with, and
// leaves the clip sorted the first time where it is.
TEST_F(WholeFlow, SortThatCannotMoveAClipFallsBackAndTheRetryFilesItUnderItsProduction) {
    const fs::path unsorted = data_dir() / UNSORTED_FOLDER_NAME;
    Timeline timeline = empty_timeline();
    const CameraId camera{"CamA"};
    for (const std::uint64_t k : {0, 1}) {
        timeline.entries.insert(
            DataEntry{{T0 + 1000 * k, ClientId{CLIENT}}, ClockOffset{{T0 + 5000 + 1000 * k, camera}}});
    }
    timeline.entries.insert(DataEntry{{T0 + 100, ClientId{CLIENT}}, ProductionName{"P1"}});
    timeline.entries.insert(DataEntry{{T0 + 300, ClientId{CLIENT}}, ProductionName{"P2"}});
    const fs::path first = unsorted / processed_file_name("CamA", T0 + 5200, "first.mp4");
    const fs::path second = unsorted / processed_file_name("CamA", T0 + 5400, "second.mp4");
    write_at(first, "1");
    write_at(second, "2");
    timeline.entries.insert(DataEntry{{T0 + 5200, camera}, MediaCreated{first}});
    timeline.entries.insert(DataEntry{{T0 + 5400, camera}, MediaCreated{second}});
    const Timeline before = clone_timeline(timeline);

    run_until([](const AppState& state) { return state.unsorted_files.view().size() == 2; }, "the setup");
    AppState& state = *app_.state();
    state.timeline = ValHold<Timeline>(std::move(timeline));
    const fs::path output = state.output_folder.view();
    write_at(output / "P2", "a file where the production's folder should be");

    const auto sort = [this](std::size_t files) {
        click(ui::sort_button_text(files));
        ui_.set_delta_time(1ms);
        ui_.frame([this] { draw(); });
        ASSERT_TRUE(ui_.shows("Sorting Options")) << ui_.dump();
        click(START_SORTING_TEXT);
    };
    sort(2);
    const std::string reason = "1 of 2 files were not sorted";
    EXPECT_TRUE(row_tells_failure(reason)) << ui_.dump();
    const std::string calls = zenity_calls_holding(reason);
    EXPECT_NE(calls.find("--text=The task \"sort processed files files\" failed:\n\n" + reason + "\n"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find(second.string() + ": "), std::string::npos) << calls;
    // The values the failed task held are freed once it has left the list.
    run_until(
        [](const AppState& s) { return s.save_location_options.is_available() && s.timeline.is_available(); },
        "the failed sort's end");
    EXPECT_EQ(state.timeline.view(), before);
    const std::vector<std::string> sorted_once = files_below(output);
    ASSERT_EQ(sorted_once.size(), 2u) << testing::PrintToString(sorted_once);  // P2 and the first clip
    EXPECT_EQ(test::read_file(second), "2");

    // What the failed sort did move is no longer listed: the rescan after it leaves the one clip.
    run_until([](const AppState& s) { return s.unsorted_files.view().size() == 1; }, "the rescan after it");

    fs::remove(output / "P2");
    sort(1);
    run_until([](const AppState& s) { return s.unsorted_files.view().empty(); }, "the retried sort");
    const std::vector<std::string> sorted = files_below(output);
    ASSERT_EQ(sorted.size(), 2u) << testing::PrintToString(sorted);
    const auto in = [&sorted](const std::string& production, const std::string& name) {
        return std::any_of(sorted.begin(), sorted.end(), [&](const std::string& file) {
            return file.starts_with(production + "/") && file.ends_with("/Device id - CamA/" + name);
        });
    };
    EXPECT_TRUE(in("P1", "first.mp4")) << testing::PrintToString(sorted);
    EXPECT_TRUE(in("P2", "second.mp4")) << testing::PrintToString(sorted);
    // The clip sorted the first time is where the first sort put it.
    for (const std::string& file : sorted_once) {
        if (file.starts_with("P1/")) {
            EXPECT_NE(std::find(sorted.begin(), sorted.end(), file), sorted.end()) << file;
        }
    }
    EXPECT_TRUE(files_below(unsorted).empty());
}

// The setup cannot make its folders while a file stands where UNSORTED should be: told once, however many
// rescans follow, and each failure of the rescans once too.
TEST_F(WholeFlow, SetupFailureIsToldOnce) {
    write_at(data_dir() / UNSORTED_FOLDER_NAME, "a file, not a folder");
    // Past four five-second rescans.
    for (int frame = 0; frame < 40; ++frame) {
        ui_.frame([this] { draw(); });
        std::this_thread::sleep_for(20ms);
    }
    const std::string setup_failed = "--text=The task \"setup\" failed:";
    std::string calls = zenity_calls_holding(setup_failed);
    std::this_thread::sleep_for(500ms);  // room for any dialog told twice
    calls = test::read_file(bin_.dir() / "zenity.calls");
    EXPECT_EQ(count_of(calls, setup_failed), 1u) << calls;
    std::vector<std::string> texts;
    for (auto at = calls.find("--text="); at != std::string::npos; at = calls.find("--text=", at + 1)) {
        const auto end = calls.find("\n--", at);
        texts.push_back(calls.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << calls;
}

// A click on "Import Media" while another task the user started holds the input folder: refused, and the
// reason is told in the task's row and in an error dialog.
TEST_F(WholeFlow, RefusedImportTellsItsReason) {
    run_until([](const AppState& state) { return !state.output_folder.view().empty(); }, "the setup");
    AppState& state = *app_.state();
    auto gate = std::make_shared<test::Gate>();
    state.push_task(test::make_fake({"holding the folders", true, test::Work::gated}, gate));
    ui_.frame([this] { draw(); });  // a poll starts it
    ASSERT_FALSE(state.input_folder.is_available());

    click(ui::IMPORT_MEDIA_TEXT);
    ui_.frame([this] { draw(); });  // the next poll refuses the import
    const std::string reason = REFUSED_BUSY;
    EXPECT_TRUE(ui_.shows("Failed") && ui_.shows(reason)) << ui_.dump();
    const std::string told = "--text=The task \"import media/metadata folders\" could not start:\n\n" + reason + "\n";
    const std::string calls = zenity_calls_holding(told);
    EXPECT_NE(calls.find(told), std::string::npos) << calls;
    gate->open();
    run_until([](const AppState&) { return true; }, "the holding task's end");
}

}  // namespace
}  // namespace lumo
