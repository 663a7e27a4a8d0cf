// The journal of the facts of moved files: read back until the timeline file holds them, a record cut
// short passed over, and nothing but a regular file of its own ever opened.
#include "timeline/fact_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/scripted_zenity.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::read_file;

const DataEntry SIGHTING{{8, ClientId{3}}, ClockOffset{{1682942410000, CameraId{"Cam"}}}};
const DataEntry CREATED{{1682942410000, CameraId{"Cam"}}, MediaCreated{"/p/UNSORTED/a \xC3\xA9.jpg"}};
const DataEntry OTHER{{1682942420000, CameraId{"Cam"}}, MediaCreated{"/p/UNSORTED/b.jpg"}};

class FactJournalTest : public ::testing::Test {
protected:
    fs::path timeline_file() const { return dir_ / "config" / "timeline.json"; }
    fs::path journal() const { return fact_journal_file(timeline_file()); }

    // The facts read back against the timeline file as it stands now.
    ReplayedFacts replay() {
        auto replayed = replay_fact_journal(timeline_file(), timeline_file_stamp(timeline_file()));
        EXPECT_TRUE(replayed) << replayed.error().full_report();
        return replayed ? std::move(*replayed) : ReplayedFacts{};
    }

    // Lets the journal go as a give-back does; `unread` as the start left it.
    Status forget(std::optional<UnreadJournal> unread = std::nullopt,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
        return forget_folded_facts(timeline_file(), unread, now);
    }

    // The set-aside journals, by name.
    std::vector<fs::path> set_aside() const {
        return test::entries_named(journal().parent_path(), "timeline.journal.unreadable-");
    }

    // Replaces the timeline file as a give-back does: a new file renamed onto it.
    void replace_timeline_file() {
        fs::create_directories(timeline_file().parent_path());
        const fs::path written = dir_ / "config" / ".tmp-timeline";
        std::ofstream(written) << "{}";
        fs::rename(written, timeline_file());
    }

    test::TempDir dir_{"lumo-journal-"};
};

TEST_F(FactJournalTest, RecordsAreReadBackUntilTheTimelineFileIsReplaced) {
    for (const bool timeline_file_before : {false, true}) {
        SCOPED_TRACE(timeline_file_before ? "a timeline file before" : "no timeline file before");
        if (timeline_file_before) replace_timeline_file();
        {
            FactJournal journal(timeline_file());
            ASSERT_TRUE(journal.record({SIGHTING, CREATED}));
        }
        // A later run adds to the same journal while the timeline file is the same.
        ASSERT_TRUE(FactJournal(timeline_file()).record({OTHER}));
        ReplayedFacts replayed = replay();
        EXPECT_EQ(replayed.facts, (DataEntrySet{SIGHTING, CREATED, OTHER}));
        EXPECT_EQ(replayed.unreadable, 0u);
        EXPECT_FALSE(replayed.unread);
        EXPECT_TRUE(forget());
        EXPECT_TRUE(fs::exists(journal()));

        // The give-back that holds the facts replaces the timeline file: the journal is stale, then gone.
        const auto before = timeline_file_stamp(timeline_file());
        replace_timeline_file();
        EXPECT_TRUE(replay().facts.empty());
        auto seen_before = replay_fact_journal(timeline_file(), before);
        ASSERT_TRUE(seen_before);
        EXPECT_EQ(seen_before->facts.size(), 3u);
        EXPECT_TRUE(forget());
        EXPECT_FALSE(fs::exists(journal()));
        fs::remove(timeline_file());
    }
}

TEST_F(FactJournalTest, AStaleJournalIsStartedAnewByTheNextRecord) {
    ASSERT_TRUE(FactJournal(timeline_file()).record({SIGHTING}));
    replace_timeline_file();
    ASSERT_TRUE(FactJournal(timeline_file()).record({OTHER}));
    EXPECT_EQ(replay().facts, DataEntrySet{OTHER});
}

TEST_F(FactJournalTest, ARecordCutShortIsPassedOverAndWrittenOverAndABadOneIsCounted) {
    ASSERT_TRUE(FactJournal(timeline_file()).record({SIGHTING}));
    const std::string whole = read_file(journal());
    // The program ended half-way through a record: the file it was about never moved.
    std::ofstream(journal(), std::ios::app) << "[{\"time\":{\"internal_clock\":1";
    EXPECT_EQ(replay().facts, DataEntrySet{SIGHTING});
    ASSERT_TRUE(FactJournal(timeline_file()).record({OTHER}));
    EXPECT_EQ(replay().facts, (DataEntrySet{SIGHTING, OTHER}));
    EXPECT_EQ(read_file(journal()).substr(0, whole.size()), whole);

    std::ofstream(journal(), std::ios::app) << "[{\"time\":7}]\nnot json\n";
    ReplayedFacts replayed = replay();
    EXPECT_EQ(replayed.facts, (DataEntrySet{SIGHTING, OTHER}));
    EXPECT_EQ(replayed.unreadable, 2u);
}

// A journal with a record that does not read keeps its name, and gives its other records at every start,
// until the timeline file holds their facts; only then is it set aside, once, whole, under a name that says
// so and that no earlier set-aside holds, and the error names that file.
TEST_F(FactJournalTest, AJournalWithAnUnreadableRecordIsSetAsideWholeOnceItsFactsAreFolded) {
    ASSERT_TRUE(FactJournal(timeline_file()).record({SIGHTING}));
    std::ofstream(journal(), std::ios::app) << "[{\"time\":7}]\n";
    ASSERT_TRUE(FactJournal(timeline_file()).record({OTHER}));
    std::ofstream(journal(), std::ios::app) << "[{\"time\":{\"internal";
    const std::string whole = read_file(journal());
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    const fs::path first = dir_ / "config" / "timeline.journal.unreadable-2023-11-14-221320-1";
    dir_.write_file(first, "an earlier set-aside");

    // Starts whose timeline file could not take the facts: the journal waits, and nothing is set aside.
    std::optional<UnreadJournal> unread;
    for (int start = 0; start < 2; ++start) {
        ReplayedFacts replayed = replay();
        EXPECT_EQ(replayed.facts, (DataEntrySet{SIGHTING, OTHER}));
        EXPECT_EQ(replayed.unreadable, 1u);
        ASSERT_TRUE(replayed.unread);
        EXPECT_TRUE(replayed.unread->facts_to_fold);
        unread = replayed.unread;
        EXPECT_TRUE(forget_folded_facts(timeline_file(), unread, now));
        EXPECT_TRUE(unread);
        EXPECT_EQ(read_file(journal()), whole);
        EXPECT_EQ(set_aside(), std::vector<fs::path>{first});
    }

    // The timeline file holds the facts: the journal is set aside, not removed, and told.
    replace_timeline_file();
    const Status told = forget_folded_facts(timeline_file(), unread, now);
    const fs::path kept = dir_ / "config" / "timeline.journal.unreadable-2023-11-14-221320-2";
    ASSERT_FALSE(told);
    EXPECT_EQ(told.error().message(), "1 records of the fact journal could not be read: " + kept.string());
    EXPECT_FALSE(unread);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(set_aside(), (std::vector<fs::path>{first, kept}));
    EXPECT_EQ(read_file(kept), whole);
    EXPECT_EQ(read_file(first), "an earlier set-aside");
    EXPECT_TRUE(forget());
    EXPECT_FALSE(replay().unread);
}

// A journal with no fact to fold, whose records that do not read are all it holds, is set aside at once:
// one whose header is spoilt (none of its records can be told folded or not, so none is taken), and a
// stale one, left by a program ended after the timeline file took its facts and before the journal went.
TEST_F(FactJournalTest, AJournalWithNoFactToFoldIsSetAsideAtOnce) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        std::size_t unreadable;
    };
    const std::vector<Case> cases = {
        {"a spoilt header", [](std::string& text) { text[text.find('{')] = '#'; }, 2},
        {"a stale journal",
         [this](std::string& text) {
             text += "not json\n";
             replace_timeline_file();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(timeline_file());
        ASSERT_TRUE(FactJournal(timeline_file()).record({SIGHTING}));
        ASSERT_TRUE(FactJournal(timeline_file()).record({OTHER}));
        std::string text = read_file(journal());
        c.spoil(text);
        test::write_at(journal(), text);
        ReplayedFacts replayed = replay();
        EXPECT_TRUE(replayed.facts.empty());
        EXPECT_EQ(replayed.unreadable, c.unreadable);
        ASSERT_TRUE(replayed.unread);
        EXPECT_FALSE(replayed.unread->facts_to_fold);
        const Status told = forget(replayed.unread);
        ASSERT_FALSE(told);
        ASSERT_EQ(set_aside().size(), 1u);
        EXPECT_EQ(told.error().message(),
                  std::to_string(c.unreadable) +
                      " records of the fact journal could not be read: " + set_aside().front().string());
        EXPECT_EQ(read_file(set_aside().front()), text);
        // So the next start neither keeps nor tells it again.
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_FALSE(replay().unread);
        fs::remove(set_aside().front());
    }

    // A stale journal whose records all read is not kept.
    ASSERT_TRUE(FactJournal(timeline_file()).record({SIGHTING}));
    replace_timeline_file();
    ReplayedFacts replayed = replay();
    EXPECT_TRUE(replayed.facts.empty());
    EXPECT_EQ(replayed.unreadable, 0u);
    EXPECT_FALSE(replayed.unread);
    EXPECT_TRUE(forget());
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(set_aside().empty());
}

// A full disk neither moves the journal nor leaves a part of a copy: it waits at its name, and once the
// timeline file holds its facts it is set aside by a rename, which needs no room.
TEST_F(FactJournalTest, OnAFullDiskTheJournalWaitsAndIsSetAsideWithoutRoom) {
    test::SmallTmpfs disk(dir_ / "config", 64 << 10);
    if (!disk.path()) GTEST_SKIP() << "no file system of its own can be mounted here";
    ASSERT_TRUE(FactJournal(timeline_file()).record({SIGHTING}));
    std::ofstream(journal(), std::ios::app) << "not json\n";
    const std::string whole = read_file(journal());
    const fs::path filler = disk.fill();
    ReplayedFacts replayed = replay();
    EXPECT_EQ(replayed.facts, DataEntrySet{SIGHTING});
    std::optional<UnreadJournal> unread = replayed.unread;
    ASSERT_TRUE(unread);
    EXPECT_TRUE(forget_folded_facts(timeline_file(), unread));
    EXPECT_EQ(read_file(journal()), whole);
    EXPECT_TRUE(set_aside().empty());

    // The timeline file took the facts while there was room; the disk is full again.
    fs::remove(filler);
    replace_timeline_file();
    disk.fill();
    EXPECT_FALSE(forget_folded_facts(timeline_file(), unread));
    ASSERT_EQ(set_aside().size(), 1u);
    EXPECT_EQ(read_file(set_aside().front()), whole);
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(FactJournalTest, NoJournalAndNoFolderGiveNothingAndAnUnavailableOneRefusesEveryRecord) {
    EXPECT_TRUE(replay().facts.empty());
    EXPECT_TRUE(forget());
    const Status refused = FactJournal::unavailable(Error("failed to get project dir")).record({SIGHTING});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "failed to get project dir");
}

// Whatever stands at the journal's name that is not a regular file of its own is refused at once, told,
// and left as it is: a link is not followed, a FIFO not waited on.
TEST_F(FactJournalTest, OnlyARegularFileIsEverOpened) {
    const fs::path elsewhere = dir_.write_file("elsewhere.txt", "the user's");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a link to a file elsewhere", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); },
         "not a regular file"},
        {"a dangling link", [&](const fs::path& at) { fs::create_symlink(dir_ / "missing", at); },
         "not a regular file"},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "not a regular file"},
        {"a folder", [](const fs::path& at) { fs::create_directories(at); }, "not a regular file"},
    };
    fs::create_directories(journal().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(journal());
        const Status recorded = FactJournal(timeline_file()).record({SIGHTING});
        ASSERT_FALSE(recorded);
        EXPECT_EQ(recorded.error().causes().front(), c.reason) << recorded.error().full_report();
        EXPECT_FALSE(replay_fact_journal(timeline_file(), timeline_file_stamp(timeline_file())));
        EXPECT_TRUE(forget());
        EXPECT_TRUE(fs::exists(fs::symlink_status(journal())));
        EXPECT_EQ(read_file(elsewhere), "the user's");
        fs::remove(journal());
    }
}

}  // namespace
}  // namespace lumo
