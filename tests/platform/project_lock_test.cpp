// The project's lock: one holder at a time, taken without waiting, and never through what is not a
// regular file of its own.
#include "platform/project_lock.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/regular_file.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProjectLock, OneHolderAtATimeAndTakenAgainOnceLetGo) {
    test::TempUserDirs dirs;
    const fs::path file = dirs.config_dir() / PROJECT_LOCK_NAME;
    // Another copy's hold: another opening of the file, locked.
    fs::create_directories(dirs.config_dir());
    auto other = open_regular_file(file, FileAccess::Append);
    ASSERT_TRUE(other);
    ASSERT_EQ(::flock(other->get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(take_project_lock(), ProjectLock::HeldElsewhere);
    EXPECT_FALSE(let_go_of_project_lock());

    other->reset();
    EXPECT_EQ(take_project_lock(), ProjectLock::Taken);
    EXPECT_EQ(take_project_lock(), ProjectLock::Taken) << "a copy that holds it still does";
    auto again = open_regular_file(file);
    ASSERT_TRUE(again);
    EXPECT_NE(::flock(again->get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(let_go_of_project_lock());
    EXPECT_EQ(::flock(again->get(), LOCK_EX | LOCK_NB), 0);
}

TEST(ProjectLock, WhatIsNotARegularFileAtItsNameIsRefusedAndLeftAlone) {
    test::TempUserDirs dirs;
    const fs::path file = dirs.config_dir() / PROJECT_LOCK_NAME;
    fs::create_directories(dirs.config_dir());
    const fs::path elsewhere = dirs.root() / "elsewhere";
    fs::create_directories(elsewhere);
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to a missing file elsewhere");
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink(elsewhere / "lock", file);
        auto taken = take_project_lock();
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().causes().front(), NOT_A_REGULAR_FILE) << taken.error().full_report();
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove(file);
    }
}

}  // namespace
}  // namespace lumo::platform
