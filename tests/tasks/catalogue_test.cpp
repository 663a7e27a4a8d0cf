#include "tasks/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "engine/state.hpp"
#include "pipeline/import.hpp"
#include "pipeline/project_folders.hpp"
#include "support/fake_bin.hpp"
#include "support/scripted_zenity.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

std::vector<std::string> names_of(const TaskList& tasks) {
    std::vector<std::string> names;
    for (const auto& task : tasks) names.emplace_back(task->name());
    return names;
}

TEST(Catalogue, EveryTypeHasItsNameLabelBackgroundFlagAndFollowUps) {
    struct Case {
        std::unique_ptr<Task> task;
        const char* name;
        const char* label;
        bool background;
        std::vector<std::string> follow_ups;
    };
    const std::vector<std::string> both_rescans{"discover input files", "discover unsorted files"};
    Case cases[] = {
        {new_setup_task(), "setup", "Init Task", true, both_rescans},
        {new_restart_task(), "Restart", "Restart", false, {}},
        {new_reset_data_task(), "reset data", "Reset Data", false, {}},
        {new_install_ffmpeg_task(), "Install FFmpeg", "Install FFmpeg", false, {"Restart"}},
        {new_install_imagemagick_task(), "Install ImageMagick", "Install ImageMagick", false, {"Restart"}},
        {new_install_exiftool_task(), "Install ExifTool", "Install Exiftools", false, {"Restart"}},
        {new_process_input_files_task(), "process new files", "Process Input New Files", false, both_rescans},
        {new_import_media_task(true), "import media/metdata files", "importing media", false, {"discover input files"}},
        {new_import_media_task(false), "import media/metadata folders", "importing media", false,
         {"discover input files"}},
        {new_change_input_folder_task(), "change input path", "Change Input Folder", false, {"discover input files"}},
        {new_change_output_folder_task(), "change output path", "Change Output Folder", false, {}},
        {new_sort_processed_files_task(), "sort processed files files", "Sorting Files Files", false,
         {"discover unsorted files"}},
        {new_discover_input_files_task(), "discover input files", "Update Input File List", true, {}},
        {new_discover_unsorted_files_task(), "discover unsorted files", "Update Unsorted File List", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.task->name(), c.name);
        EXPECT_EQ(c.task->progress().label(), c.label);
        EXPECT_EQ(c.task->progress().total(), 0u);
        EXPECT_EQ(c.task->is_background(), c.background);
        EXPECT_FALSE(c.task->is_running());
        EXPECT_FALSE(c.task->is_finished());
        EXPECT_EQ(names_of(c.task->follow_ups()), c.follow_ups);
    }
}

TEST(Catalogue, TheMenuOffersElevenFreshTasksInItsOrder) {
    const TaskList menu = build_task_menu();
    EXPECT_EQ(names_of(menu),
              (std::vector<std::string>{"process new files", "sort processed files files",
                                        "import media/metdata files", "import media/metadata folders",
                                        "change input path", "change output path", "Install ExifTool",
                                        "Install ImageMagick", "Install FFmpeg", "discover unsorted files",
                                        "reset data"}));
    std::set<TaskId> ids;
    for (const auto& task : menu) ids.insert(task->id());
    for (const auto& task : build_task_menu()) ids.insert(task->id());
    EXPECT_EQ(ids.size(), 22u);
}

TEST(Catalogue, RefusalsNameWhatIsBusyAndTakeNothing) {
    struct Case {
        std::unique_ptr<Task> task;
        void (*hold)(AppState&);
        const char* refusal;
    };
    auto hold_timeline = [](AppState& s) { ASSERT_TRUE(s.timeline.take(7)); };
    auto hold_input = [](AppState& s) { ASSERT_TRUE(s.input_folder.take(7)); };
    auto hold_new_files = [](AppState& s) { ASSERT_TRUE(s.new_files.take(7)); };
    Case cases[] = {
        {new_setup_task(), hold_input, REFUSED_SETUP},
        {new_reset_data_task(), hold_timeline, REFUSED_BUSY},
        {new_process_input_files_task(), hold_new_files, REFUSED_NEW_FILES_IN_USE},
        {new_sort_processed_files_task(), hold_timeline, REFUSED_NEW_FILES_IN_USE},
        {new_import_media_task(false), hold_input, REFUSED_BUSY},
        {new_change_input_folder_task(), hold_input, REFUSED_BUSY},
        {new_discover_input_files_task(), hold_new_files, REFUSED_BUSY},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.task->name()));
        AppState state;
        c.hold(state);
        const Status started = c.task->start(state);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message(), c.refusal);
        EXPECT_FALSE(c.task->is_running());
        // The engine learns who holds it up.
        EXPECT_EQ(c.task->blockers(), TaskIds{7});
        // Nothing else was taken.
        EXPECT_TRUE(state.output_folder.is_available());
        EXPECT_TRUE(state.unsorted_files.is_available());
        EXPECT_TRUE(state.save_location_options.is_available());
    }
}

TEST(Catalogue, RestartWaitsWhileProjectDataIsHeldButNotForTheSortOptions) {
    AppState state;
    ASSERT_TRUE(state.unsorted_files.take(7));
    ASSERT_TRUE(state.save_location_options.take(7));
    auto restart = new_restart_task();
    ASSERT_TRUE(restart->start(state));
    EXPECT_EQ(restart->progress().label(), WAITING_FOR_PROCESSES);
    EXPECT_FALSE(restart->is_running());
    EXPECT_FALSE(restart->is_finished());
}

// A click on "Import Media" while the five-second rescan holds the input folder is not lost: the import
// waits and starts in the pass that gives the folder back.
TEST(Catalogue, ImportQueuedWhileTheRescanHoldsTheInputFolderStartsOnceItIsBack) {
    test::TempUserDirs dirs;
    dirs.set_env("DISPLAY", std::nullopt);  // the import's picker counts as closed
    dirs.set_env("WAYLAND_DISPLAY", std::nullopt);
    const std::filesystem::path input = dirs.root() / "INPUT";
    std::filesystem::create_directories(input);
    std::ofstream(input / "clip.mp4") << "clip";

    AppState state;
    state.input_folder = ValHold<std::filesystem::path>(input);
    std::vector<FailureReport> told;
    state.failure_reports.set_teller([&told](const FailureReport& report) { told.push_back(report); });
    state.push_task(new_discover_input_files_task());
    state.push_task(new_import_media_task(false));
    Task& rescan = *state.tasks[0];
    Task& import = *state.tasks[1];

    state.update_tasks();
    ASSERT_TRUE(rescan.is_running());
    EXPECT_FALSE(import.is_running());
    EXPECT_FALSE(import.is_finished());

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!import.is_running() && !import.is_finished() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.update_tasks();
        if (!rescan.is_finished()) {
            EXPECT_FALSE(import.is_running() || import.is_finished());
        }
    }
    EXPECT_TRUE(rescan.is_finished());
    EXPECT_EQ(rescan.progress().failure(), std::nullopt);
    EXPECT_TRUE(import.is_running()) << import.progress().label();
    EXPECT_EQ(import.progress().failure(), std::nullopt);
    EXPECT_EQ(state.new_files.view(), (std::vector<std::filesystem::path>{input / "clip.mp4"}));
    EXPECT_TRUE(told.empty());
}

// Runs the folders import as the step row queues it, with a scripted zenity that picks `picks` and
// answers the question with `answer`, until it and the rescan that follows have ended.
struct ImportTaskRun {
    test::TempUserDirs dirs;
    test::FakeBin bin;
    std::filesystem::path input = dirs.root() / "INPUT";
    AppState state;
    std::vector<FailureReport> told;

    void run(const std::vector<std::filesystem::path>& picks, const char* answer) {
        const auto path = bin.prepend_to_path();
        const std::filesystem::path zenity = bin.dir() / "zenity";
        test::write_at(zenity, test::SCRIPTED_ZENITY);
        std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
        dirs.set_env("DISPLAY", ":lumo-test");
        std::string joined;
        for (const auto& pick : picks) joined += (joined.empty() ? "" : "|//|") + pick.string();
        test::write_at(bin.dir() / "picks", joined + "\n");
        test::write_at(bin.dir() / "answer", std::string(answer) + "\n");
        std::filesystem::create_directories(input);

        state.input_folder = ValHold<std::filesystem::path>(input);
        state.failure_reports.set_teller([this](const FailureReport& report) { told.push_back(report); });
        state.push_task(new_import_media_task(false));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(state.tasks.empty() && state.new_files.is_available()) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.update_tasks();
        }
    }
    std::string zenity_calls() const { return test::read_file(bin.dir() / "zenity.calls"); }
};

// An import that copied what it could but not everything ends as failed, and the input folder is still
// listed afresh, so that the next step sees the files it did copy.
TEST(Catalogue, AnImportThatCouldNotTakeEveryFileStillHasTheInputFolderListed) {
    ImportTaskRun import;
    const std::filesystem::path card = import.dirs.root() / "card";
    test::write_at(card / "DCIM/clip.bin", "clip");
    import.run({card / "DCIM", card / "missing"}, "Yes");
    ASSERT_EQ(import.told.size(), 1u);
    EXPECT_NE(import.told[0].text.find("1 of 2 files were not imported"), std::string::npos)
        << import.told[0].text;
    EXPECT_EQ(import.state.new_files.view(),
              (std::vector<std::filesystem::path>{import.input / "DCIM/clip.bin"}));
}

// A file ExifTool cannot write is copied all the same: imported, so the task does not fail; with the
// originals to be deleted, its kept original is a warning of the import's own, with ExifTool's message.
TEST(Catalogue, AnImportOfAFileExifToolCannotWriteCompletesWithAWarning) {
    ImportTaskRun import;
    const std::filesystem::path card = import.dirs.root() / "card";
    test::write_at(card / "DCIM/BROKEN.MP4", std::string(2048, '\x5a'));
    test::write_at(card / "DCIM/notes.bin", "not media");
    import.run({card / "DCIM"}, "No");
    EXPECT_TRUE(import.told.empty()) << import.told.front().text;
    std::vector<std::filesystem::path> listed = import.state.new_files.view();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::filesystem::path>{import.input / "DCIM/BROKEN.MP4",
                                                          import.input / "DCIM/notes.bin"}));
    EXPECT_TRUE(std::filesystem::exists(card / "DCIM/BROKEN.MP4"));
    EXPECT_FALSE(std::filesystem::exists(card / "DCIM/notes.bin"));
    const std::string calls = import.zenity_calls();
    EXPECT_NE(
        calls.find("--title=Import Warning\n--text=1 of 2 files were copied without their original path:\n" +
                   (card / "DCIM/BROKEN.MP4").string() + ": the original was kept: Error: Not a valid MP4"),
        std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("arguments"), std::string::npos) << calls;
}

// A folder picked by mistake that holds the whole project: the import task hands the worker every
// folder of the project, so only the user's own file is imported and listed; the project's files, the
// program's configuration among them, stay where they were although the originals were to go.
TEST(Catalogue, AnImportOfAFolderHoldingTheProjectTakesOnlyTheUsersOwnFiles) {
    ImportTaskRun import;
    const std::filesystem::path root = import.dirs.root();
    const std::filesystem::path config = import.dirs.config_dir() / "settings.json";
    test::write_at(import.input / "DCIM/old.bin", "imported before");
    test::write_at(root / "UNSORTED/DEVICE_IDCamTIMESTAMP5-u.bin", "processed");
    test::write_at(root / "PROCESSED/P/Device id - Cam/s.bin", "sorted");
    test::write_at(config, "{}");
    test::write_at(root / "card/DCIM/new.bin", "new footage");
    import.state.unsorted_folder = ValHold<std::filesystem::path>(root / "UNSORTED");
    import.state.output_folder = ValHold<std::filesystem::path>(root / "PROCESSED");
    import.run({root}, "No");

    EXPECT_TRUE(import.told.empty()) << import.told.front().text;
    std::vector<std::filesystem::path> listed = import.state.new_files.view();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::filesystem::path>{
                          import.input / "DCIM/old.bin",
                          import.input / (root.filename().string() + "/card/DCIM/new.bin")}));
    EXPECT_FALSE(std::filesystem::exists(root / "card/DCIM/new.bin"));
    EXPECT_EQ(test::read_file(import.input / "DCIM/old.bin"), "imported before");
    EXPECT_EQ(test::read_file(root / "UNSORTED/DEVICE_IDCamTIMESTAMP5-u.bin"), "processed");
    EXPECT_EQ(test::read_file(root / "PROCESSED/P/Device id - Cam/s.bin"), "sorted");
    EXPECT_EQ(test::read_file(config), "{}");
    const std::string calls = import.zenity_calls();
    EXPECT_NE(calls.find("--text=Ready to import 1 files ("), std::string::npos) << calls;
    EXPECT_NE(calls.find("files were left out, since they lie in the project's own folders: input, unsorted, "
                         "output, configuration.\n"),
              std::string::npos)
        << calls;
}

// A folder that would feed the project into itself: an output folder inside the unsorted folder, or an
// input folder inside the sorted tree of the output folder. Picked through the Tasks menu, it is refused
// and the folder stays as it was; kept from an older run, the sort or the processing refuses it before
// anything moves. Both tell the same message, naming both folders, in the task's failure dialog.
TEST(Catalogue, AFolderThatFeedsTheProjectIntoItselfIsRefusedAtTheChoiceAndByTheStepThatUsesIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char* task_name;
        std::unique_ptr<Task> (*make)();
        bool input;   // the input folder is the one in question, not the output folder
        bool chosen;  // picked through the choice, or already the folder when the step starts
    };
    for (const Case& c : {Case{"change output path", new_change_output_folder_task, false, true},
                          Case{"sort processed files files", new_sort_processed_files_task, false, false},
                          Case{"change input path", new_change_input_folder_task, true, true},
                          Case{"process new files", new_process_input_files_task, true, false}}) {
        SCOPED_TRACE(c.task_name);
        test::TempUserDirs dirs;
        test::FakeBin bin;
        const auto path = bin.prepend_to_path();
        dirs.set_env("DISPLAY", ":lumo-test");
        const fs::path input = dirs.root() / "INPUT";
        const fs::path unsorted = dirs.root() / "UNSORTED";
        const fs::path processed = dirs.root() / "PROCESSED";
        // The folder in question, and the project's folder it lies inside.
        const fs::path holder = c.input ? processed : unsorted;
        const fs::path inside = c.input ? processed / "Production/Device id - CamA" : unsorted / "sorted";
        const fs::path clip = (c.input ? inside : unsorted) / processed_file_name("CamA", 5600, "clip.mp4");
        test::write_at(clip, "clip");
        fs::create_directories(unsorted);
        bin.add("zenity", "out " + inside.string() + "\n");

        AppState state;
        state.input_folder = ValHold<fs::path>(c.input && !c.chosen ? inside : input);
        state.unsorted_folder = ValHold<fs::path>(unsorted);
        state.output_folder = ValHold<fs::path>(!c.input && !c.chosen ? inside : processed);
        // The listing the step row counted: the sorted clip, as new footage.
        if (c.input) state.new_files = ValHold<std::vector<fs::path>>({clip});
        Timeline timeline = empty_timeline();
        timeline.entries.insert({{1000, ClientId{1}}, ClockOffset{{5000, CameraId{"CamA"}}}});
        timeline.entries.insert({{5600, CameraId{"CamA"}}, MediaCreated{clip}});
        state.timeline = ValHold<Timeline>(std::move(timeline));
        std::vector<FailureReport> told;
        state.failure_reports.set_teller([&told](const FailureReport& report) { told.push_back(report); });
        state.push_task(c.make());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(state.tasks.empty() && state.input_folder.is_available() &&
                 state.output_folder.is_available() && state.new_files.is_available() &&
                 state.timeline.is_available()) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The frame loop's poll: a failed task's values come back once it has left the list.
            const TaskIds live = state.live_task_ids();
            for (AnyValHold* value : state.orphan_released_values()) value->release_if_orphaned(live);
            state.update_tasks();
        }

        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, std::string("The task \"") + c.task_name + "\" failed:\n\nThe " +
                                    (c.input ? "input" : "output") + " folder \"" + inside.string() +
                                    "\" lies inside the " + (c.input ? "output" : "unsorted") + " folder \"" +
                                    holder.string() + "\"." +
                                    (c.input ? INPUT_OVERLAP_ADVICE : OUTPUT_OVERLAP_ADVICE));
        EXPECT_EQ(state.input_folder.view(), c.input && !c.chosen ? inside : input);
        EXPECT_EQ(state.output_folder.view(), !c.input && !c.chosen ? inside : processed);
        // Nothing moved: the clip is where it was, and no sorted tree was made in the unsorted folder.
        EXPECT_EQ(test::read_file(clip), "clip");
        EXPECT_EQ(std::distance(fs::directory_iterator(unsorted), fs::directory_iterator()), 1 - c.input);
        EXPECT_EQ(state.timeline.view().entries.size(), 2u);
        EXPECT_EQ(state.new_files.view(), c.input ? std::vector<fs::path>{clip} : std::vector<fs::path>{});
    }
}

// The input and output pickers open at once: each worker checks its folder against the other folder as
// it was at its start, when neither had been chosen. Whichever finishes second is checked against the
// first one's choice, and refused when the two overlap; its folder stays as it was, and the other keeps
// its choice. Apart, both are taken.
TEST(Catalogue, TwoFolderPickersOpenAtOnceAreNotBothAcceptedIntoAnOverlap) {
    namespace fs = std::filesystem;
    struct Case {
        bool input_first;     // the input picker finishes first
        const char* input;    // picked, below the home
        const char* output;   // picked, below the home
        const char* refusal;  // of the second to finish; nullptr: both taken
    };
    for (const Case& c : {Case{true, "cards", "cards/sorted",
                               "The output folder \"{output}\" lies inside the "
                               "input folder \"{input}\"."},
                          Case{false, "sorted/cards", "sorted",
                               "The input folder \"{input}\" lies inside the "
                               "output folder \"{output}\"."},
                          Case{true, "sorted", "cards", nullptr}}) {
        SCOPED_TRACE(std::string(c.input) + (c.input_first ? " first, " : " second, ") + c.output);
        test::TempUserDirs dirs;
        test::FakeBin bin;
        const auto path = bin.prepend_to_path();
        dirs.set_env("DISPLAY", ":lumo-test");
        const fs::path input = dirs.root() / c.input;
        const fs::path output = dirs.root() / c.output;
        bin.add("zenity", "only-if-arg 3 --title=new input folder\nout " + input.string() +
                              "\nonly-if-arg 3 --title=new output folder\nout " + output.string() + "\n");
        const fs::path old_input = dirs.root() / "INPUT";
        const fs::path old_output = dirs.root() / "PROCESSED";
        AppState state;
        state.input_folder = ValHold<fs::path>(old_input);
        state.unsorted_folder = ValHold<fs::path>(dirs.root() / "UNSORTED");
        state.output_folder = ValHold<fs::path>(old_output);

        const std::unique_ptr<Task> input_task = new_change_input_folder_task();
        const std::unique_ptr<Task> output_task = new_change_output_folder_task();
        ASSERT_TRUE(input_task->start(state));
        ASSERT_TRUE(output_task->start(state));
        Task& first = c.input_first ? *input_task : *output_task;
        Task& second = c.input_first ? *output_task : *input_task;
        const auto finish = [&state](Task& task) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            Status finished;
            while (!task.is_finished() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                finished = task.finish(state);
            }
            EXPECT_TRUE(task.is_finished());
            return finished;
        };
        const Status first_finished = finish(first);
        ASSERT_TRUE(first_finished) << first_finished.error().message();
        const Status second_finished = finish(second);
        // The refused folder's slot is freed with the folder it held, as after a cancelled picker.
        for (AnyValHold* value : state.orphan_released_values()) value->release_if_orphaned({});
        if (c.refusal == nullptr) {
            ASSERT_TRUE(second_finished) << second_finished.error().message();
            EXPECT_EQ(state.input_folder.view(), input);
            EXPECT_EQ(state.output_folder.view(), output);
            continue;
        }
        ASSERT_FALSE(second_finished);
        std::string refusal = c.refusal;
        refusal.replace(refusal.find("{input}"), 7, input.string());
        refusal.replace(refusal.find("{output}"), 8, output.string());
        refusal += c.input_first ? OUTPUT_OVERLAP_ADVICE : INPUT_OVERLAP_ADVICE;
        EXPECT_EQ(second_finished.error().message(), refusal);
        EXPECT_EQ(state.input_folder.view(), c.input_first ? input : old_input);
        EXPECT_EQ(state.output_folder.view(), c.input_first ? old_output : output);
    }
}

}  // namespace
}  // namespace lumo
