#include "tasks/load_timeline.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/frame_loop.hpp"
#include "base/aside_name.hpp"
#include "engine/held_file_read.hpp"
#include "support/fake_bin.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_zenity.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "tasks/catalogue.hpp"
#include "tasks/setup.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Timeline sample_timeline() {
    Timeline timeline = empty_timeline();
    timeline.entries.insert({{7, ClientId{3}},
                             SceneName{"K\xC3\xBC"
                                       "che"}});
    timeline.entries.insert(
        {{1682942400000, CameraId{"Lumo-CamA"}}, MediaCreated{"/data/UNSORTED/a \xC3\xA9.mp4"}});
    timeline.entries.insert({{8, ClientId{3}}, ClockOffset{{1682942410000, CameraId{"Lumo-CamA"}}}});
    timeline.time_chains[CameraId{"Lumo-CamB"}] = {1, 18446744073709551615ULL};
    timeline.chain_connections.insert(ChainConnection{{5, ClientId{3}}, {6, CameraId{"Lumo-CamB"}}});
    timeline.metadata.insert({{9, ClientId{3}}, TakeNumber{4}});
    return timeline;
}

// Writes the timeline as a task's put-back does.
void save(Timeline timeline) {
    ValHold<Timeline> slot;
    ASSERT_TRUE(slot.take(1));
    ASSERT_TRUE(slot.put_back(std::move(timeline), KEY_TIMELINE));
}

// The frame loop of a start with the timeline's read-back and the setup, nothing reaching outside.
class StartUp {
public:
    StartUp() {
        AppHooks hooks;
        hooks.make_load_timeline_task = new_load_timeline_task;
        hooks.make_setup_task = new_setup_task;
        hooks.tell_failure = [told = told_](const FailureReport& report) { told->push_back(report); };
        loop_.emplace(std::move(hooks), [now = now_] { return *now; });
        loop_->start_up();
    }

    AppState& state() { return *loop_->state(); }
    const std::vector<FailureReport>& told() const { return *told_; }

    // Polls, with real pauses for the workers, until no task is listed; then `extra` polls more.
    void run_until_idle(int extra = 0) {
        for (int poll = 0; poll < 4000; ++poll) {
            if (state().tasks.empty() && extra-- <= 0) return;
            *now_ += 600ms;
            loop_->step();
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "tasks still listed";
    }

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> now_ =
        std::make_shared<std::chrono::steady_clock::time_point>();
    std::shared_ptr<std::vector<FailureReport>> told_ = std::make_shared<std::vector<FailureReport>>();
    std::optional<FrameLoop> loop_;
};

ino_t inode_of(const fs::path& file) {
    struct stat facts {};
    return ::stat(file.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

TEST(LoadTimeline, StartReadsBackWhatWasPutBackAndClearDataEmptiesTheFile) {
    TempUserDirs dirs;
    const fs::path file = dirs.config_dir() / "timeline.json";
    {
        // No file: the empty timeline, and nothing is written.
        StartUp first;
        first.run_until_idle();
        EXPECT_TRUE(first.state().timeline.view().entries.empty());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(first.told().empty());
    }

    const Timeline saved = sample_timeline();
    save(clone_timeline(saved));
    const ino_t written = inode_of(file);
    {
        StartUp again;
        // Read before any other task runs, and held while it is read.
        ASSERT_FALSE(again.state().tasks.empty());
        EXPECT_EQ(again.state().tasks.front()->name(), LOAD_TIMELINE_NAME);
        EXPECT_FALSE(again.state().timeline.is_available());
        again.run_until_idle();
        EXPECT_TRUE(again.state().timeline.is_available());
        EXPECT_TRUE(again.state().timeline.view() == saved);
        EXPECT_TRUE(again.told().empty());
        // Put back as read: the file is the one written before, not a copy of it.
        EXPECT_EQ(inode_of(file), written);
        // The other held values start from their start values; the setup fills the folders.
        EXPECT_TRUE(again.state().new_files.view().empty());
        EXPECT_TRUE(again.state().unsorted_files.view().empty());

        again.state().push_task(new_reset_data_task());
        again.run_until_idle();
        EXPECT_EQ(again.state().timeline.view().entries.size(), 0u);
    }
    auto in_file = parse_timeline_json(read_file(file));
    ASSERT_TRUE(in_file.has_value()) << in_file.error().full_report();
    EXPECT_TRUE(*in_file == empty_timeline());
    StartUp after_clear;
    after_clear.run_until_idle();
    EXPECT_TRUE(after_clear.state().timeline.view() == empty_timeline());
}

// A file that cannot be read whole is neither read in part nor lost: it is moved aside with its bytes and
// time, the program starts empty, and the user is told once where it went and why.
TEST(LoadTimeline, UnreadableFileIsMovedAsideAndToldOnce) {
    std::string valid;
    {
        auto json = to_held_json(sample_timeline());
        ASSERT_TRUE(json.has_value());
        valid = json->dump(2);
    }
    std::string unknown_kind = valid;
    unknown_kind.replace(unknown_kind.find("\"TakeNumber\""), 12, "\"TakeCount\"");
    struct Case {
        std::string name, content, reason;
    };
    const Case cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2), "not JSON: "},
        {"unknown fact kind", unknown_kind, "unknown fact kind \"TakeCount\""},
        {"not JSON", "<html>timeline</html>", "not JSON: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempUserDirs dirs;
        const fs::path file = dirs.config_dir() / "timeline.json";
        write_at(file, c.content);
        const auto written_at = fs::file_time_type::clock::now() - 48h;
        fs::last_write_time(file, written_at);

        StartUp start;
        start.run_until_idle(4);  // a few polls more: nothing is told twice
        EXPECT_TRUE(start.state().timeline.is_available());
        EXPECT_TRUE(start.state().timeline.view() == empty_timeline());
        EXPECT_FALSE(fs::exists(file));
        const std::vector<fs::path> aside = entries_named(dirs.config_dir(), "timeline");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(
            aside[0].filename().string().starts_with(std::string("timeline.json") + UNREADABLE_SUFFIX))
            << aside[0];
        EXPECT_EQ(read_file(aside[0]), c.content);
        EXPECT_EQ(fs::last_write_time(aside[0]), written_at);

        ASSERT_EQ(start.told().size(), 1u);
        const FailureReport& told = start.told()[0];
        EXPECT_EQ(told.title, TASK_FAILED_TITLE);
        EXPECT_NE(told.text.find(TIMELINE_SET_ASIDE_START + aside[0].string() + TIMELINE_SET_ASIDE_END),
                  std::string::npos)
            << told.text;
        EXPECT_NE(told.text.find(c.reason), std::string::npos) << told.text;

        // The next put-back writes a new file and leaves the one set aside as it is.
        start.state().push_task(new_reset_data_task());
        start.run_until_idle();
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(read_file(aside[0]), c.content);
    }
}

// The facts processing recorded for files it moved, in a run that ended before it gave its timeline back,
// come back at the next start, even when the timeline file itself could not be read, and are then in
// timeline.json, the journal gone.
TEST(LoadTimeline, JournalFactsComeBackAtStartAndAreWrittenIntoTheFile) {
    const DataEntry moved{{1682942460000, CameraId{"Lumo-CamA"}}, MediaCreated{"/data/UNSORTED/b.mp4"}};
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "timeline file readable" : "timeline file unreadable");
        TempUserDirs dirs;
        const fs::path file = dirs.config_dir() / "timeline.json";
        if (readable)
            save(sample_timeline());
        else
            write_at(file, "{\"entries\": [");
        ASSERT_TRUE(config_fact_journal().record({moved}));

        StartUp start;
        start.run_until_idle();
        Timeline expected = readable ? sample_timeline() : empty_timeline();
        expected.entries.insert(moved);
        EXPECT_TRUE(start.state().timeline.view() == expected);
        EXPECT_EQ(start.told().size(), readable ? 0u : 1u);
        auto in_file = parse_timeline_json(read_file(file));
        ASSERT_TRUE(in_file.has_value()) << in_file.error().full_report();
        EXPECT_TRUE(*in_file == expected);
        EXPECT_FALSE(fs::exists(dirs.config_dir() / FACT_JOURNAL_NAME));
    }
}

// A processing run whose worker ended without its values: the slot gets the facts of the files it moved
// at once, not at the next start.
TEST(LoadTimeline, AFoldPutsTheJournalsFactsBackIntoAHeldSlot) {
    TempUserDirs dirs;
    const DataEntry moved{{1682942460000, CameraId{"Lumo-CamA"}}, MediaCreated{"/data/UNSORTED/b.mp4"}};
    AppState state;
    ValHold<Timeline>& slot = state.timeline;
    ASSERT_TRUE(slot.take(1));
    ASSERT_TRUE(slot.put_back_as_read(sample_timeline()));
    ASSERT_TRUE(slot.take(7));
    ASSERT_TRUE(config_fact_journal().record({moved}));
    ASSERT_TRUE(fold_fact_journal_into(state));
    Timeline expected = sample_timeline();
    expected.entries.insert(moved);
    EXPECT_TRUE(slot.is_available());
    EXPECT_TRUE(slot.view() == expected);
    auto in_file = parse_timeline_json(read_file(dirs.config_dir() / "timeline.json"));
    ASSERT_TRUE(in_file.has_value());
    EXPECT_TRUE(*in_file == expected);
    EXPECT_FALSE(fs::exists(dirs.config_dir() / FACT_JOURNAL_NAME));
}

// A journal with a record that does not read, whose facts timeline.json could not take at start (its disk
// full): the slot holds them, the journal waits at its name, and the start says so. A later give-back that
// replaces timeline.json once there is room sets the journal aside whole, and tells where, rather than
// removing it.
TEST(LoadTimeline, AJournalWaitingForItsFactsIsSetAsideNotRemovedByALaterGiveBack) {
    TempUserDirs dirs;
    SmallTmpfs disk(dirs.config_dir(), 256 << 10);
    if (!disk.path()) GTEST_SKIP() << "no file system of its own can be mounted here";
    const DataEntry moved{{1682942460000, CameraId{"Lumo-CamA"}}, MediaCreated{"/data/UNSORTED/b.mp4"}};
    ASSERT_TRUE(config_fact_journal().record({moved}));
    const fs::path journal = dirs.config_dir() / FACT_JOURNAL_NAME;
    std::ofstream(journal, std::ios::app) << "not json\n";
    const std::string text = read_file(journal);
    const fs::path filler = disk.fill();
    const auto set_aside = [&] { return entries_named(dirs.config_dir(), "timeline.journal.unreadable-"); };

    StartUp start;
    start.run_until_idle();
    EXPECT_TRUE(start.state().timeline.view().entries.contains(moved));
    std::string told;
    for (const FailureReport& report : start.told()) told += report.text + "\n";
    EXPECT_NE(told.find(JOURNAL_FACTS_KEPT_START + journal.string() + JOURNAL_FACTS_KEPT_END),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(std::string("1") + UNREADABLE_RECORDS + journal.string()), std::string::npos) << told;
    EXPECT_EQ(read_file(journal), text);
    EXPECT_TRUE(set_aside().empty());

    fs::remove(filler);
    const std::size_t told_before = start.told().size();
    start.state().push_task(new_reset_data_task());
    start.run_until_idle();
    EXPECT_FALSE(fs::exists(journal));
    ASSERT_EQ(set_aside().size(), 1u);
    EXPECT_EQ(read_file(set_aside().front()), text);
    ASSERT_EQ(start.told().size(), told_before + 1);
    EXPECT_NE(
        start.told().back().text.find(std::string("1") + UNREADABLE_RECORDS + set_aside().front().string()),
        std::string::npos)
        << start.told().back().text;
}

TEST(LoadTimeline, SetAsideNeverReplacesAnEarlierUnreadableFile) {
    TempUserDirs dirs;
    const fs::path file = dirs.config_dir() / "timeline.json";
    const auto now = std::chrono::system_clock::from_time_t(1'700'000'000);  // 2023-11-14 22:13:20 UTC
    write_at(file, "first");
    auto first = set_aside_held_file(KEY_TIMELINE, now);
    ASSERT_TRUE(first.has_value()) << first.error().full_report();
    EXPECT_EQ(*first, dirs.config_dir() / "timeline.json.unreadable-2023-11-14-221320");
    write_at(file, "second");
    auto second = set_aside_held_file(KEY_TIMELINE, now);
    ASSERT_TRUE(second.has_value()) << second.error().full_report();
    EXPECT_NE(*second, *first);
    EXPECT_EQ(read_file(*first), "first");
    EXPECT_EQ(read_file(*second), "second");
}

// What a task that changes the timeline does: takes it, adds a fact, puts it back under its key.
class AddsAFact final : public WorkerTask<std::tuple<Timeline>> {
public:
    AddsAFact() : WorkerTask("adds a fact") {}
    std::string_view name() const override { return "adds a fact"; }
    bool is_background() const override { return false; }
    TaskList follow_ups() const override { return {}; }
    Status start(AppState& state) override {
        return start_task(
            core_, "busy", [](TaskProgress&) {},
            [](Timeline timeline, TaskProgress) -> Result<std::tuple<Timeline>> {
                std::this_thread::sleep_for(200ms);  // the restart is tried meanwhile
                timeline.entries.insert({{99, ClientId{3}}, OperatorName{"added before the restart"}});
                return std::tuple<Timeline>{std::move(timeline)};
            },
            state.timeline);
    }
    Status finish(AppState& state) override {
        return core_.finish_worker(put_into(state.timeline, KEY_TIMELINE));
    }
};

// The restart after an install waits until the timeline is back and written; the new instance reads it.
TEST(LoadTimeline, RestartTaskKeepsTheTimelineForTheNextStart) {
    TempUserDirs dirs;
    FakeBin bin;  // a "powershell" that starts nothing and ends with 0
    bin.add("powershell");
    ScopedEnv path = bin.prepend_to_path();
    save(sample_timeline());
    Timeline expected = sample_timeline();
    expected.entries.insert({{99, ClientId{3}}, OperatorName{"added before the restart"}});

    EXPECT_EXIT(
        {
            StartUp running;
            running.run_until_idle();
            running.state().push_task(std::make_unique<AddsAFact>());
            running.state().push_task(new_restart_task());
            running.run_until_idle();  // ends the process once the restart runs
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    // The restart's "powershell" is not waited for: its call is seen once it has run.
    ASSERT_TRUE(bin.wait_for_calls("powershell", 1));
    StartUp restarted;
    restarted.run_until_idle();
    EXPECT_TRUE(restarted.state().timeline.view() == expected);
}

}  // namespace
}  // namespace lumo::test
