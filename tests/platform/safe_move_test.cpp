#include "platform/safe_move.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_system_gaps.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/untrusted_entries.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

fs::path old_file(const TempDir& dir, const fs::path& name, std::string_view content) {
    const fs::path file = dir.write_file(name, content);
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 400));
    return file;
}

TEST(SafeMove, MovesWithinAFileSystemKeepingTheModificationTime) {
    TempDir dir;
    const fs::path source = old_file(dir, "in/a.mov", "clip");
    const auto mtime = fs::last_write_time(source);
    fs::create_directories(dir / "out");
    ASSERT_TRUE(move_without_replacing(source, dir / "out/b.mov"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file(dir / "out/b.mov"), "clip");
    EXPECT_EQ(fs::last_write_time(dir / "out/b.mov"), mtime);
}

TEST(SafeMove, NeverReplacesAnExistingDestination) {
    TempDir dir;
    const fs::path source = dir.write_file("a.mov", "new");
    const fs::path taken = dir.write_file("b.mov", "old");
    auto moved = move_without_replacing(source, taken);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().destination_exists);
    EXPECT_EQ(read_file(source), "new");
    EXPECT_EQ(read_file(taken), "old");

    // A folder standing at the destination counts as taken too.
    fs::create_directories(dir / "c.mov");
    auto onto_folder = move_without_replacing(source, dir / "c.mov");
    ASSERT_FALSE(onto_folder);
    EXPECT_TRUE(onto_folder.error().destination_exists);
    EXPECT_EQ(read_file(source), "new");
}

TEST(SafeMove, OtherFailuresLeaveTheSourceInPlace) {
    TempDir dir;
    const fs::path source = dir.write_file("a.mov", "clip");
    dir.write_file("file-not-folder", "x");
    auto moved = move_without_replacing(source, dir / "file-not-folder/a.mov");
    ASSERT_FALSE(moved);
    EXPECT_FALSE(moved.error().destination_exists);
    EXPECT_EQ(read_file(source), "clip");
    EXPECT_FALSE(move_without_replacing(dir / "missing.mov", dir / "x.mov"));
}

TEST(SafeMove, CopiesAcrossFileSystemsThenRemovesTheSource) {
    struct stat shm {};
    struct stat tmp {};
    TempDir dir;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    TempDir other("/dev/shm/lumo-move-");  // an absolute prefix puts the folder there
    const fs::path source = old_file(dir, "a.mov", std::string(3 << 20, 'v'));
    const auto mtime = fs::last_write_time(source);
    ASSERT_TRUE(move_without_replacing(source, other.path() / "b.mov"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file(other.path() / "b.mov"), std::string(3 << 20, 'v'));
    EXPECT_EQ(fs::last_write_time(other.path() / "b.mov"), mtime);

    const fs::path second = dir.write_file("c.mov", "second");
    auto refused = move_without_replacing(second, other.path() / "b.mov");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().destination_exists);
    EXPECT_EQ(read_file(second), "second");
    // No partial copy is left beside the destination.
    EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);
}

// Some FUSE and network mounts have neither a rename that refuses an existing name nor hard links: the
// destination is then created exclusively and filled, and only then is the source removed.
TEST(SafeMove, WithoutRefusingRenameOrHardLinksCreatesTheDestinationExclusively) {
    test::PretendedGaps gaps(test::BARE_FILE_SYSTEM);
    TempDir dir;
    const std::string clip(3 << 20, 'v');  // more than one copy block
    const fs::path source = old_file(dir, "in/a.mov", clip);
    ::chmod(source.c_str(), 0640);
    const auto mtime = fs::last_write_time(source);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    fs::create_directories(dir / "out");

    ASSERT_TRUE(move_without_replacing(source, dir / "out/b.mov"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file(dir / "out/b.mov"), clip);
    EXPECT_EQ(fs::last_write_time(dir / "out/b.mov"), mtime);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "out/b.mov").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino) << "renamed, not copied";

    // Still nothing is replaced, and a move that breaks off removes what it made.
    const fs::path second = dir.write_file("in/c.mov", "second");
    auto refused = move_without_replacing(second, dir / "out/b.mov");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().destination_exists);
    EXPECT_EQ(read_file(second), "second");
    EXPECT_EQ(read_file(dir / "out/b.mov"), clip);
    const fs::path big = old_file(dir, "in/d.mov", clip);
    MoveResult broken;
    {
        test::FileSizeLimit limit(1 << 20);
        broken = move_without_replacing(big, dir / "out/d.mov");
    }
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().destination_exists);
    EXPECT_EQ(read_file(big), clip);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);

    // The numbered names work the same way.
    auto numbered = move_to_free_name(second, dir / "out", "b.mov");
    ASSERT_TRUE(numbered);
    EXPECT_EQ(*numbered, dir / "out/b (2).mov");
    EXPECT_EQ(read_file(*numbered), "second");
}

// A link, FIFO, socket or device in a project folder is passed over with its own error: never followed,
// never waited on, never carried into the output as a recording; on one file system and across two.
TEST(SafeMove, OnlyARegularFileIsMovedOnOneFileSystemAndAcross) {
    TempDir dir;
    const fs::path outside = dir.write_file("outside/secret.mov", "outside content");
    const auto outside_time = fs::last_write_time(outside);
    const std::vector<test::UntrustedEntry> entries =
        test::make_untrusted_entries(dir / "in", outside, dir / "outside");
    test::SmallTmpfs tmpfs(dir / "other-file-system", 16 << 20);
    enum class Crossing { None, Pretended, Mounted };
    for (const Crossing crossing : {Crossing::None, Crossing::Pretended, Crossing::Mounted}) {
        if (crossing == Crossing::Mounted && !tmpfs.path()) continue;
        SCOPED_TRACE("crossing " + std::to_string(static_cast<int>(crossing)));
        test::PretendedGaps gaps({.separate_file_systems = crossing == Crossing::Pretended});
        const fs::path out = (crossing == Crossing::Mounted ? *tmpfs.path() : dir.path()) / "out";
        fs::create_directories(out);
        for (const test::UntrustedEntry& entry : entries) {
            SCOPED_TRACE(entry.name);
            MoveResult moved;
            EXPECT_TRUE(test::returns_within(std::chrono::seconds(20), dir / "in", [&] {
                moved = move_without_replacing(dir / "in" / entry.name, out / entry.name);
            })) << "the move waited on what it was given";
            ASSERT_FALSE(moved);
            EXPECT_FALSE(moved.error().destination_exists);
            EXPECT_NE(moved.error().error.full_report().find("not a regular file"), std::string::npos)
                << moved.error().error.full_report();
            EXPECT_EQ(test::entry_kind(dir / "in" / entry.name), entry.kind)
                << "left where it was, as it was";
            EXPECT_FALSE(move_to_free_name(dir / "in" / entry.name, out, entry.name));
        }
        EXPECT_TRUE(fs::is_empty(out)) << "nothing placed, no partial copy left";
        fs::remove_all(out);
    }
    EXPECT_EQ(read_file(outside), "outside content");
    EXPECT_EQ(fs::last_write_time(outside), outside_time);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);

    // A regular file still moves every way.
    const fs::path file = dir.write_file("in/clip.mov", "clip");
    {
        test::PretendedGaps gaps({.separate_file_systems = true});
        ASSERT_TRUE(move_without_replacing(file, dir / "clip.mov"));
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_file(dir / "clip.mov"), "clip");
}

TEST(SafeMove, TakesTheNextFreeNumberedName) {
    EXPECT_EQ(numbered_name("clip.mov", 2), "clip (2).mov");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");
    EXPECT_EQ(numbered_name("a.tar.gz", 2), "a.tar (2).gz");

    TempDir dir;
    dir.write_file("out/clip.mov", "first");
    dir.write_file("out/clip (2).mov", "second");
    const fs::path source = dir.write_file("clip.mov", "third");
    auto moved = move_to_free_name(source, dir / "out", "clip.mov");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, dir / "out/clip (3).mov");
    EXPECT_EQ(read_file(dir / "out/clip.mov"), "first");
    EXPECT_EQ(read_file(dir / "out/clip (2).mov"), "second");
    EXPECT_EQ(read_file(dir / "out/clip (3).mov"), "third");
}

// Across file systems a move places its copy before it removes the source: a program ended in between
// leaves both. The next try of a move that allows it finds its copy and removes the source instead of
// placing a second copy under a numbered name; any other holder of the name is still another file.
TEST(SafeMove, AMoveCutShortAfterPlacingItsCopyIsFinishedNotDoubled) {
    struct Case {
        const char* what;
        const char* holder;
        TakenName taken;
        const char* expected_name;
    };
    const std::vector<Case> cases = {
        {"its own copy", "clip", TakenName::same_bytes_are_the_copy, "clip.mov"},
        {"another recording", "other", TakenName::same_bytes_are_the_copy, "clip (2).mov"},
        {"its own copy, where a name is always another file", "clip", TakenName::another_file,
         "clip (2).mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path source = dir.write_file("in/clip.mov", "clip");
        dir.write_file("out/clip.mov", c.holder);
        test::PretendedGaps gaps({.separate_file_systems = true});
        auto moved = move_to_free_name(source, dir / "out", "clip.mov", c.taken);
        ASSERT_TRUE(moved) << moved.error().full_report();
        EXPECT_EQ(*moved, dir / "out" / c.expected_name);
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(read_file(*moved), "clip");
        EXPECT_EQ(read_file(dir / "out/clip.mov"), c.holder);
    }
}

// The source of a move found already copied cannot always go (a card locked since the cut-short move):
// the move then fails and names it, rather than report a move that left the file where it was.
// A source that cannot be removed once its whole copy stands at the destination is told by name, whether the
// copy was just placed across file systems or found there from a move cut short; the file is in both places.
TEST(SafeMove, ASourceThatCannotBeRemovedAfterItsCopyIsPlacedOrFoundIsTold) {
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "copy found" : "copy placed");
        TempDir dir;
        test::SmallTmpfs card(dir / "card", 1 << 20);
        if (!card.path()) GTEST_SKIP() << "no file system of its own can be mounted here";
        const fs::path source = *card.path() / "clip.mov";
        dir.write_file(source, "clip");
        if (found)
            dir.write_file("out/clip.mov", "clip");
        else
            fs::create_directories(dir / "out");
        ASSERT_TRUE(card.make_read_only());
        auto moved = move_to_free_name(source, dir / "out", "clip.mov", TakenName::same_bytes_are_the_copy);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().message(), "cannot remove " + source.string() + ", whose copy is already " +
                                               (dir / "out/clip.mov").string());
        EXPECT_EQ(moved.error().causes(), std::vector<std::string>{errno_text(EROFS)});
        EXPECT_EQ(read_file(source), "clip");
        EXPECT_EQ(read_file(dir / "out/clip.mov"), "clip");
        if (!found) {
            auto direct = move_without_replacing(source, dir / "out/again.mov");
            ASSERT_FALSE(direct);
            EXPECT_TRUE(direct.error().source_left);
            EXPECT_FALSE(direct.error().destination_exists);
        }
    }
}

}  // namespace
}  // namespace lumo::platform
