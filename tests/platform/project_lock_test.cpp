// The project's lock: one holder at a time, taken without waiting, held by the configuration folder itself
// so that nothing done to the lock file undoes it, and never through what is not a regular file of its own.
#include "platform/project_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/regular_file.hpp"
#include "support/project_hold.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using test::ProjectHoldSeen;

constexpr ProjectHoldSeen HELD_BY_BOTH{true, true};
constexpr ProjectHoldSeen NOT_HELD{false, false};

// Another copy's hold, and what an older copy holds: the lock file alone.
TEST(ProjectLock, OneHolderAtATimeAndTakenAgainOnceLetGo) {
    test::TempUserDirs dirs;
    const fs::path file = dirs.config_dir() / PROJECT_LOCK_NAME;
    fs::create_directories(dirs.config_dir());
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older copy, which locks the file" : "a copy like this one");
        UniqueFd other = older ? std::move(*open_regular_file(file, FileAccess::Append))
                               : UniqueFd(::open(dirs.config_dir().c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(take_project_lock(), ProjectLock::HeldElsewhere);
        EXPECT_FALSE(let_go_of_project_lock());

        other.reset();
        EXPECT_EQ(take_project_lock(), ProjectLock::Taken);
        EXPECT_EQ(take_project_lock(), ProjectLock::Taken) << "a copy that holds it still does";
        EXPECT_EQ(test::project_hold_seen(dirs.config_dir()), HELD_BY_BOTH);
        EXPECT_TRUE(let_go_of_project_lock());
        EXPECT_EQ(test::project_hold_seen(dirs.config_dir()), NOT_HELD);
    }
}

// A start that finds the project held by a copy like this one leaves even the lock file as it was: made
// nowhere, not waited on.
TEST(ProjectLock, AStartRefusedLeavesTheLockFileUnmade) {
    test::TempUserDirs dirs;
    fs::create_directories(dirs.config_dir());
    UniqueFd other(::open(dirs.config_dir().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(take_project_lock(), ProjectLock::HeldElsewhere);
    EXPECT_TRUE(fs::is_empty(dirs.config_dir()));
}

// Whatever is done at the lock file's name, before the start or while the project is held, the folder
// keeps the project; what stands at the name is neither followed, nor written, nor removed.
TEST(ProjectLock, TheFolderHoldsTheProjectWhateverStandsAtTheLockFilesName) {
    test::TempUserDirs dirs;
    const fs::path file = dirs.config_dir() / PROJECT_LOCK_NAME;
    const fs::path elsewhere = dirs.root() / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::function<void()> put;  // over the lock file, there or not
        fs::file_type left;
    };
    const Case cases[] = {
        {"nothing: the file removed", [] {}, fs::file_type::not_found},
        {"a folder", [&] { fs::create_directory(file); }, fs::file_type::directory},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a link to a missing file elsewhere", [&] { fs::create_symlink(elsewhere / "lock", file); },
         fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool while_held : {true, false}) {
            SCOPED_TRACE(while_held ? "while the project is held" : "before the start");
            fs::remove_all(dirs.config_dir());
            fs::create_directories(dirs.config_dir());
            if (while_held) {
                ASSERT_EQ(take_project_lock(), ProjectLock::Taken);
            }
            fs::remove(file);
            c.put();
            if (!while_held) {
                ASSERT_EQ(take_project_lock(), ProjectLock::Taken);
            }
            EXPECT_TRUE(test::project_hold_seen(dirs.config_dir()).folder);
            // A start after a removal makes the file anew, for older copies to find.
            const bool made_anew = !while_held && c.left == fs::file_type::not_found;
            EXPECT_EQ(fs::symlink_status(file).type(), made_anew ? fs::file_type::regular : c.left);
            EXPECT_TRUE(fs::is_empty(elsewhere));
            EXPECT_TRUE(let_go_of_project_lock());
        }
    }
}

}  // namespace
}  // namespace lumo::platform
