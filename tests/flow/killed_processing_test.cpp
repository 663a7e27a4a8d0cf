// The program killed while processing moves files: after a new start, processing the rest and sorting
// files every recording exactly where a run without the kill put it. Real ExifTool and ImageMagick on
// stills made at test time; the program killed is a real one (the start and the processing task without a
// window), with its ExifTools, by SIGKILL to its process group.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/sort.hpp"
#include "pipeline/sort_files.hpp"
#include "platform/process.hpp"
#include "platform/project_lock.hpp"
#include "support/headless_program.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/scripted_zenity.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "tasks/catalogue.hpp"
#include "tasks/load_timeline.hpp"
#include "timeline/fact_journal.hpp"
#include "timeline/timeline.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int STILLS = 16;

// The whole lines of `text`.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The files directly in `folder`, by name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KilledProcessing : public testing::Test {
protected:
    // One camera's shoot: stills showing the client's clock codes (the sightings the sort needs) and small
    // stills of the same camera, made once for the suite.
    static void SetUpTestSuite() {
        shoot_ = new test::TempDir("lumo-shoot-");
        const fs::path& dir = shoot_->path();
        const std::vector<std::string> camera = {"-Make=Lumo", "-Model=Cam1", "-SerialNumber=0042"};
        // A camera's clock is solved from two sightings.
        for (const int seconds : {10, 20}) {
            const fs::path code = dir / ("CODE_" + std::to_string(seconds) + ".jpg");
            test::make_code_still(code, dir / "work", std::to_string(1682942400000 + seconds * 1000) + "-3");
            auto tags = camera;
            tags.push_back("-DateTimeOriginal=2023:05:01 12:00:" + std::to_string(seconds));
            test::write_tags(code, tags);
        }
        for (int i = 0; i < STILLS; ++i) {
            const fs::path still = dir / ("IMG_" + std::to_string(100 + i) + ".jpg");
            test::run_tool("convert", {"-size", "8x8", "xc:gray", still.string()});
            auto tags = camera;
            tags.push_back("-DateTimeOriginal=2023:05:01 12:0" + std::to_string(1 + i % 9) + ":00");
            test::write_tags(still, tags);
        }
        fs::remove_all(dir / "work");
    }
    static void TearDownTestSuite() {
        delete shoot_;
        shoot_ = nullptr;
    }

    void SetUp() override {
        // The "magick" shim next to the executable, found first as the program finds it there.
        const char* path = std::getenv("PATH");
        dirs_.set_env("PATH", test::exe_dir().string() + ":" + (path ? path : ""));
        fs::create_directories(input());
        for (const auto& entry : fs::directory_iterator(shoot_->path()))
            fs::copy_file(entry.path(), input() / entry.path().filename());
    }

    fs::path project() const { return dirs_.data_home() / "Quorvell" / "Lumo" / "data"; }
    fs::path input() const { return project() / "INPUT"; }
    fs::path unsorted() const { return project() / "UNSORTED"; }
    fs::path output() const { return project() / "PROCESSED"; }

    // A new start on the same folders that processes what is in the input folder and sorts.
    void start_process_and_sort() {
        test::HeadlessProgram program;
        program.run(new_process_input_files_task());
        program.run(new_sort_processed_files_task());
        for (const auto& report : program.told()) ADD_FAILURE() << report.text;
    }

    // Starts the program's processing of the input folder and kills it, with its ExifTools, once
    // `kill_after` files are in the unsorted folder.
    void kill_processing_after(std::size_t kill_after) {
        platform::ProcessRequest request;
        request.program = LUMO_PROCESSING_RUN_PATH;
        request.stdout_mode = platform::StreamMode::Discard;
        // A process group of its own, so that its ExifTools die with it as in a power cut.
        request.detached = true;
        auto child = platform::start_process(request);
        ASSERT_TRUE(child) << child.error().full_report();
        bool killed = false;
        for (int wait = 0; wait < 120000 && !killed; ++wait) {
            if (names_in(unsorted()).size() >= kill_after) {
                ::kill(-child->pid(), SIGKILL);
                killed = true;
            } else if (child->try_wait()) {
                break;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        ASSERT_TRUE(killed) << "the processing ended before it was killed";
        (void)child->wait();
        ASSERT_GE(names_in(unsorted()).size(), kill_after);
    }

    static test::TempDir* shoot_;
    test::TempUserDirs dirs_;
};

test::TempDir* KilledProcessing::shoot_ = nullptr;

TEST_F(KilledProcessing, FilesMovedBeforeTheKillAreSortedAfterTheRestart) {
    // The tree a run without a kill makes.
    start_process_and_sort();
    const std::vector<std::string> calm = test::files_below(output());
    ASSERT_EQ(calm.size(), STILLS + 2u);
    ASSERT_TRUE(names_in(unsorted()).empty());

    // The same shoot again, killed after a few files and after nearly all of them.
    for (const std::size_t kill_after : {std::size_t{2}, std::size_t{STILLS - 1}}) {
        SCOPED_TRACE("killed after " + std::to_string(kill_after) + " files moved");
        fs::remove_all(output());
        fs::create_directories(output());
        for (const auto& entry : fs::directory_iterator(shoot_->path()))
            fs::copy_file(entry.path(), input() / entry.path().filename());

        ASSERT_NO_FATAL_FAILURE(kill_processing_after(kill_after));

        start_process_and_sort();
        EXPECT_EQ(test::files_below(output()), calm);
        EXPECT_TRUE(names_in(unsorted()).empty());
        EXPECT_TRUE(names_in(input()).empty());
    }
}

// A record of the killed run's journal made unreadable (by a disk, or a hand): the next start tells so,
// naming a file that holds the whole journal as it was, and the records that still read reach
// timeline.json. The killed copy's hold on the project went with it.
TEST_F(KilledProcessing, AnUnreadableRecordIsToldWithTheWholeJournalKeptAndTheRestFolded) {
    ASSERT_NO_FATAL_FAILURE(kill_processing_after(3));
    EXPECT_EQ(platform::take_project_lock(), platform::ProjectLock::Taken);
    EXPECT_TRUE(platform::let_go_of_project_lock());

    const fs::path config = dirs_.config_dir();
    const fs::path journal = config / "timeline.journal";
    std::string text = test::read_file(journal);
    // The header, then one record per file moved or about to be; the second record is spoilt.
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 4u) << text;
    const std::size_t spoilt_at = text.find(lines[2]);
    text.replace(spoilt_at, lines[2].size(), std::string(lines[2].size(), '#'));
    test::write_at(journal, text);

    test::HeadlessProgram program;
    ASSERT_EQ(program.told().size(), 1u);
    const std::string told = program.told().front().text;
    const std::string head = std::string("1") + UNREADABLE_RECORDS;
    const std::size_t at = told.find(head);
    ASSERT_NE(at, std::string::npos) << told;
    const fs::path kept(told.substr(at + head.size(), told.find('\n', at) - at - head.size()));
    EXPECT_EQ(kept.parent_path(), config);
    EXPECT_TRUE(kept.filename().string().starts_with("timeline.journal.unreadable-")) << kept;
    EXPECT_EQ(test::read_file(kept), text) << "the whole journal, as it was";

    // Every record that reads names one moved file; the spoilt one's file is the only one unnamed.
    auto timeline = parse_timeline_json(test::read_file(config / "timeline.json"));
    ASSERT_TRUE(timeline) << timeline.error().full_report();
    std::size_t created = 0;
    for (const DataEntry& fact : timeline->entries) created += std::holds_alternative<MediaCreated>(fact.val);
    EXPECT_EQ(created, lines.size() - 2);
    EXPECT_FALSE(fs::exists(journal)) << "folded into timeline.json";
}

// The killed run's journal with a spoilt record, and the configuration folder's disk full at the next
// starts: timeline.json cannot take the facts, so the journal keeps them at its name, sets nothing aside and
// says so at each such start. Once there is room, a start folds them and sets the whole journal aside, once.
// Processing and sorting then leave in the unsorted folder only the file the spoilt record alone named, and
// name it.
TEST_F(KilledProcessing, AFullDiskAtStartLosesNoReadableFactOfAJournalWithAnUnreadableRecord) {
    test::SmallTmpfs disk(dirs_.config_dir(), 1 << 20);
    if (!disk.path()) GTEST_SKIP() << "no file system of its own can be mounted here";
    ASSERT_NO_FATAL_FAILURE(kill_processing_after(5));

    const fs::path config = dirs_.config_dir();
    const fs::path journal = config / "timeline.journal";
    std::string text = test::read_file(journal);
    // A record of a still that moved, not of a clock code: the sort needs both sightings.
    const std::vector<std::string> lines = lines_of(text);
    fs::path spoilt_file;
    std::string spoilt;
    for (std::size_t i = 1; i < lines.size() && spoilt.empty(); ++i) {
        const auto record = nlohmann::json::parse(lines[i]);
        if (lines[i].find("ClockOffset") != std::string::npos) continue;
        for (const auto& fact : record) {
            if (fact["val"].contains("MediaCreated"))
                spoilt_file = fact["val"]["MediaCreated"].get<std::string>();
        }
        if (fs::exists(spoilt_file)) spoilt = lines[i];
    }
    ASSERT_FALSE(spoilt.empty()) << text;
    text.replace(text.find(spoilt), spoilt.size(), std::string(spoilt.size(), '#'));
    test::write_at(journal, text);

    const fs::path filler = disk.fill();
    const auto set_aside = [&] { return test::entries_named(config, "timeline.journal.unreadable-"); };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("full start " + std::to_string(start + 1));
        test::HeadlessProgram full;
        std::string told;
        for (const auto& report : full.told()) told += report.text + "\n";
        EXPECT_NE(told.find(JOURNAL_FACTS_KEPT_START + journal.string() + JOURNAL_FACTS_KEPT_END),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find(std::string("1") + UNREADABLE_RECORDS + journal.string()), std::string::npos)
            << told;
        EXPECT_EQ(test::read_file(journal), text) << "kept at its name, whole";
        EXPECT_TRUE(set_aside().empty());
    }

    fs::remove(filler);
    {
        test::HeadlessProgram program;
        ASSERT_EQ(program.told().size(), 1u);
        ASSERT_EQ(set_aside().size(), 1u);
        EXPECT_NE(program.told().front().text.find(std::string("1") + UNREADABLE_RECORDS +
                                                   set_aside().front().string()),
                  std::string::npos)
            << program.told().front().text;
        EXPECT_EQ(test::read_file(set_aside().front()), text) << "the whole journal, as it was";
        EXPECT_FALSE(fs::exists(journal));

        program.run(new_process_input_files_task());
        program.run(new_sort_processed_files_task());
        ASSERT_EQ(program.told().size(), 2u);
        const std::string sort_told = program.told().back().text;
        EXPECT_NE(
            sort_told.find("1 of " + std::to_string(STILLS + 2) + " files " + std::string(FILES_NOT_SORTED)),
            std::string::npos)
            << sort_told;
        EXPECT_NE(sort_told.find(spoilt_file.string() + ": " + NO_FACT_NAMES_FILE), std::string::npos)
            << sort_told;
    }
    EXPECT_EQ(names_in(unsorted()), std::vector<std::string>{spoilt_file.filename().string()});
    EXPECT_TRUE(names_in(input()).empty());
    EXPECT_EQ(test::files_below(output()).size(), STILLS + 1u);

    // Set aside once: a later start neither tells nor keeps it again.
    test::HeadlessProgram later;
    EXPECT_TRUE(later.told().empty());
    EXPECT_EQ(set_aside().size(), 1u);
}

}  // namespace
}  // namespace lumo
