/*
 * Runs one table of cases against open_regular_file, each pairing what stands at a single name
 * with an access mode and the outcome expected. Every round rebuilds that name from scratch, opens
 * it, and then checks either the refusal text or the bytes reached through the descriptor. Two
 * neighbouring paths serve as link targets and are checked after each round, so an open that went
 * through a link shows up there.
 */
#include "platform/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;

// Whatever stands at the name, an open for reading or appending never waits, never goes through a link,
// and refuses all but a regular file; an append makes a missing file, never a link's missing target.
TEST(RegularFile, OnlyARegularFileItselfIsOpenedAndNothingElseEverWaitsOrIsFollowed) {
    test::TempDir dir;
    const fs::path name = dir / "state.json";
    const fs::path elsewhere = dir / "elsewhere.json";
    const fs::path nothing = dir / "nothing.json";
    struct Case {
        std::string what;
        std::function<void()> make;
        FileAccess access;
        std::string refusal;  // empty: opened
        std::string after;    // the content at the name after "more" was appended, when opened
    };
    const std::string not_regular = NOT_A_REGULAR_FILE;
    auto file = [&] { dir.write_file(name, "old"); };
    // No process holds the other end, so a plain blocking open of this FIFO would hang the test
    // rather than fail it.
    auto fifo = [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); };
    auto link = [&] { fs::create_symlink(elsewhere, name); };
    auto dangling = [&] { fs::create_symlink(nothing, name); };
    auto device = [&] { fs::create_symlink("/dev/zero", name); };
    auto folder = [&] { fs::create_directory(name); };
    auto none = [] {};
    const Case cases[] = {
        {"file, read", file, FileAccess::Read, "", ""},
        {"file, append", file, FileAccess::Append, "", "oldmore"},
        {"missing, read", none, FileAccess::Read, "No such file or directory", ""},
        {"missing, append", none, FileAccess::Append, "", "more"},
        {"FIFO, read", fifo, FileAccess::Read, not_regular, ""},
        {"FIFO, append", fifo, FileAccess::Append, not_regular, ""},
        {"link, read", link, FileAccess::Read, not_regular, ""},
        {"link, append", link, FileAccess::Append, not_regular, ""},
        {"link to nothing, append", dangling, FileAccess::Append, not_regular, ""},
        {"link to a device, read", device, FileAccess::Read, not_regular, ""},
        {"folder, append", folder, FileAccess::Append, not_regular, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous round's entry, whatever its kind; a symlink is removed itself, and
        // its target stays.
        fs::remove_all(name);
        dir.write_file(elsewhere, "the user's");
        c.make();
        auto opened = open_regular_file(name, c.access);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().message(), c.refusal);
        } else {
            ASSERT_TRUE(opened) << opened.error().full_report();
            if (c.access == FileAccess::Append) {
                // Appending must keep what is there: "old" becomes "oldmore", while a file just
                // made holds only "more".
                ASSERT_TRUE(write_all(opened->get(), "more"));
                EXPECT_EQ(test::read_file(name), c.after);
            } else {
                EXPECT_EQ(read_to_end(opened->get()), "old");
            }
        }
        // An append that followed the link would leave "the user'smore" here.
        EXPECT_EQ(test::read_file(elsewhere), "the user's");
        // Appending through the dangling link with creation allowed would have made this file.
        EXPECT_FALSE(fs::exists(nothing));
    }
}

}  // namespace
}  // namespace lumo::platform
