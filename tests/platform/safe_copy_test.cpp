// Copies that never replace a file, and the check that lets an original be deleted.
#include "platform/safe_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hashing.hpp"
#include "support/file_system_gaps.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/untrusted_entries.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;
using test::read_file;
using test::TempDir;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void set_mtime(const fs::path& file, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Which way the copy is placed is the file system's affair; what it leaves behind is the same.
TEST(SafeCopy, copy_holds_the_bytes_mode_and_time_of_the_source_and_leaves_no_temporary_file) {
    for (std::size_t way = 0; way < std::size(test::EVERY_PLACING); ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        test::PretendedGaps gaps(test::EVERY_PLACING[way]);
        TempDir dir;
        const std::string content(3 * 1024 * 1024 + 17, 'x');  // more than one copy block
        const fs::path source = dir.write_file("card/clip.mov", content);
        ::chmod(source.c_str(), 0640);
        set_mtime(source, 1'600'000'000);
        fs::create_directories(dir / "in");

        auto copy = copy_to_free_name(source, dir / "in", "clip.mov");
        ASSERT_TRUE(copy) << copy.error().message();
        EXPECT_EQ(copy->path, dir / "in/clip.mov");
        EXPECT_FALSE(copy->already_there);
        EXPECT_EQ(copy->digest, sha256_hex(content));
        EXPECT_EQ(read_file(copy->path), content);
        struct stat info {};
        ASSERT_EQ(::stat(copy->path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
        EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(names_in(dir / "in"), std::vector<std::string>{"clip.mov"});
        EXPECT_EQ(read_file(source), content);
        EXPECT_TRUE(verify_copy(source, *copy));
    }
}

struct CollisionCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> existing;  // files in the folder before the copy
    const char* expected_name;
    bool already_there;
};

class SafeCopyCollision : public testing::TestWithParam<CollisionCase> {};

TEST_P(SafeCopyCollision, a_taken_name_is_never_replaced) {
    const CollisionCase& c = GetParam();
    for (std::size_t way = 0; way < std::size(test::EVERY_PLACING); ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        test::PretendedGaps gaps(test::EVERY_PLACING[way]);
        TempDir dir;
        const fs::path source = dir.write_file("card/" + std::string(c.name), "new content");
        for (const auto& [name, content] : c.existing) dir.write_file(fs::path("in") / name, content);
        fs::create_directories(dir / "in");

        auto copy = copy_to_free_name(source, dir / "in", c.name);
        ASSERT_TRUE(copy) << copy.error().message();
        EXPECT_EQ(copy->path, dir / "in" / c.expected_name);
        EXPECT_EQ(copy->already_there, c.already_there);
        EXPECT_EQ(read_file(copy->path), "new content");
        for (const auto& [name, content] : c.existing)
            EXPECT_EQ(read_file(dir / "in" / name), content) << name;
        // Exactly the files that were there, plus the copy when it was written.
        EXPECT_EQ(names_in(dir / "in").size(), c.existing.size() + (c.already_there ? 0 : 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeCopyCollision,
    testing::Values(CollisionCase{"a.jpg", {}, "a.jpg", false},
                    CollisionCase{"a.jpg", {{"a.jpg", "new content"}}, "a.jpg", true},
                    CollisionCase{"a.jpg", {{"a.jpg", "old content"}}, "a (2).jpg", false},
                    // Same size, other bytes: the size alone never makes two files the same.
                    CollisionCase{"a.jpg", {{"a.jpg", "new CONTENT"}}, "a (2).jpg", false},
                    CollisionCase{"a.jpg", {{"a.jpg", "old"}, {"a (2).jpg", "older"}}, "a (3).jpg", false},
                    CollisionCase{"a.jpg", {{"a.jpg", "old"}, {"a (2).jpg", "new content"}}, "a (2).jpg", true},
                    CollisionCase{"README", {{"README", "old"}}, "README (2)", false},
                    CollisionCase{"a.tar.gz", {{"a.tar.gz", "old"}}, "a.tar (2).gz", false}));

TEST(SafeCopy, a_file_is_never_copied_onto_itself) {
    TempDir dir;
    const fs::path source = dir.write_file("in/a.jpg", "only copy");
    auto copy = copy_to_free_name(source, dir / "in", "a.jpg");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message(), "the destination is the original itself");
    EXPECT_EQ(names_in(dir / "in"), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(read_file(source), "only copy");

    // Another name of the same file (a hard link) is the original too, never its copy.
    fs::create_directories(dir / "other");
    fs::create_hard_link(source, dir / "other/a.jpg");
    EXPECT_FALSE(copy_to_free_name(source, dir / "other", "a.jpg"));
    EXPECT_EQ(names_in(dir / "other"), std::vector<std::string>{"a.jpg"});
}

TEST(SafeCopy, what_is_not_a_readable_regular_file_is_not_copied) {
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "card/folder");
    dir.write_file("card/target", "x");
    fs::create_symlink(dir / "card/target", dir / "card/link");
    for (const char* name : {"missing", "folder", "link"}) {
        EXPECT_FALSE(copy_to_free_name(dir / "card" / name, dir / "in", name)) << name;
    }
    EXPECT_TRUE(names_in(dir / "in").empty());
}

// A card may hold links, FIFOs, sockets and devices: each is refused as that file's failure, never
// followed and never waited on, into a folder on the same file system or another.
TEST(SafeCopy, a_link_fifo_socket_or_device_is_refused_without_following_or_waiting) {
    TempDir dir;
    const fs::path outside = dir.write_file("outside/secret.mov", "outside content");
    const std::vector<test::UntrustedEntry> entries =
        test::make_untrusted_entries(dir / "card", outside, dir / "outside");
    test::SmallTmpfs tmpfs(dir / "other-file-system", 16 << 20);
    std::vector<fs::path> targets{dir / "in"};
    if (tmpfs.path()) targets.push_back(*tmpfs.path() / "in");
    for (const fs::path& in : targets) {
        fs::create_directories(in);
        for (const test::UntrustedEntry& entry : entries) {
            SCOPED_TRACE(in.string() + " " + entry.name);
            Result<PlacedCopy> copy = fail("not run");
            EXPECT_TRUE(test::returns_within(std::chrono::seconds(20), dir / "card", [&] {
                copy = copy_to_free_name(dir / "card" / entry.name, in, entry.name);
            })) << "the copy waited on what it was given";
            ASSERT_FALSE(copy);
            EXPECT_EQ(copy.error().message(), "not a regular file");
            EXPECT_EQ(test::entry_kind(dir / "card" / entry.name), entry.kind);
        }
        EXPECT_TRUE(names_in(in).empty());
    }
    EXPECT_EQ(read_file(outside), "outside content");
}

// What holds the name already is compared only when it is a regular file: a link there is not followed to
// a file of the same bytes (the copy would be a link), nor a FIFO waited on.
TEST(SafeCopy, a_link_or_fifo_holding_the_name_is_another_file) {
    TempDir dir;
    const fs::path outside = dir.write_file("outside/a.jpg", "");
    // The source holds the link's own text, so the link and the source have the same size, and so does
    // the file it points at.
    const std::string content = outside.string();
    dir.write_file("outside/a.jpg", content);
    const fs::path source = dir.write_file("card/a.jpg", content);
    const fs::path empty = dir.write_file("card/b.jpg", "");
    fs::create_directories(dir / "in");
    fs::create_symlink(outside, dir / "in/a.jpg");
    ASSERT_EQ(::mkfifo((dir / "in/b.jpg").c_str(), 0644), 0);

    Result<PlacedCopy> linked = fail("not run");
    Result<PlacedCopy> piped = fail("not run");
    EXPECT_TRUE(test::returns_within(std::chrono::seconds(20), dir / "in", [&] {
        linked = copy_to_free_name(source, dir / "in", "a.jpg");
        piped = copy_to_free_name(empty, dir / "in", "b.jpg");
    }));
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(linked->path, dir / "in/a (2).jpg");
    EXPECT_FALSE(linked->already_there);
    EXPECT_TRUE(verify_copy(source, *linked));
    ASSERT_TRUE(piped) << piped.error().message();
    EXPECT_EQ(piped->path, dir / "in/b (2).jpg");
    EXPECT_EQ(test::entry_kind(dir / "in/a.jpg"), S_IFLNK);
    EXPECT_EQ(test::entry_kind(dir / "in/b.jpg"), S_IFIFO);

    // A copy whose name was taken over by a FIFO afterwards fails its check instead of waiting.
    fs::remove(piped->path);
    ASSERT_EQ(::mkfifo(piped->path.c_str(), 0644), 0);
    Status verified;
    EXPECT_TRUE(test::returns_within(std::chrono::seconds(20), dir / "in",
                                     [&] { verified = verify_copy(empty, *piped); }));
    EXPECT_FALSE(verified);
}

TEST(SafeCopy, a_copy_broken_off_half_way_leaves_nothing_behind) {
    TempDir dir;
    const std::string content(3 * 1024 * 1024, 'v');
    const fs::path source = dir.write_file("card/big.mov", content);
    fs::create_directories(dir / "in");
    Result<PlacedCopy> copy = fail("not run");
    {
        FileSizeLimit limit(1024 * 1024);
        copy = copy_to_free_name(source, dir / "in", "big.mov");
    }
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().message(), "write failed: File too large");
    EXPECT_TRUE(names_in(dir / "in").empty());
    EXPECT_EQ(read_file(source), content);
}

TEST(SafeCopy, verification_passes_only_for_an_unchanged_copy_of_an_unchanged_original) {
    TempDir dir;
    fs::create_directories(dir / "in");
    auto fresh = [&](const char* name) {
        const fs::path source = dir.write_file(fs::path("card") / name, "frame data 0123456789");
        auto copy = copy_to_free_name(source, dir / "in", name);
        EXPECT_TRUE(copy);
        return std::pair{source, *copy};
    };

    auto [good_source, good_copy] = fresh("good.jpg");
    EXPECT_TRUE(verify_copy(good_source, good_copy));

    // One byte of the copy changed, same size and time: only the digest can tell.
    auto [source, copy] = fresh("flipped.jpg");
    fs::remove(copy.path);
    dir.write_file(fs::path("in") / "flipped.jpg", "frame data 0123456788");
    auto verified = verify_copy(source, copy);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message(), "the copy does not match the original");

    auto [changed_source, changed_copy] = fresh("changed.jpg");
    dir.write_file("card/changed.jpg", "written after the copy");
    verified = verify_copy(changed_source, changed_copy);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message(), "the original changed after it was copied");

    auto [lost_source, lost_copy] = fresh("lost.jpg");
    fs::remove(lost_copy.path);
    EXPECT_FALSE(verify_copy(lost_source, lost_copy));

    // Nothing is changed by a check, passed or failed.
    for (const char* name : {"good.jpg", "flipped.jpg", "changed.jpg", "lost.jpg"})
        EXPECT_TRUE(fs::exists(dir / "card" / name)) << name;
}

}  // namespace
}  // namespace lumo::platform
