#include "tasks/restart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/project_lock.hpp"
#include "support/fake_bin.hpp"
#include "support/paths.hpp"
#include "support/project_hold.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "update/user_path.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

TEST(RestartCommand, DoublesEveryKindOfSingleQuoteInTheProgramPath) {
    EXPECT_EQ(restart_command_text("/opt/lumo/lumo-file-sorter"),
              "Start-Process '/opt/lumo/lumo-file-sorter'");
    EXPECT_EQ(restart_command_text("/home/o'brien/\u2018x\u2019/\u201Ay\u201B/lumo"),
              "Start-Process '/home/o''brien/\u2018\u2018x\u2019\u2019/\u201A\u201Ay\u201B\u201B/lumo'");
}

// Waits (bounded) for a file that a process nobody waits for writes.
std::string wait_for_file(const fs::path& file) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        if (fs::exists(file)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the writer finish
            return read_file(file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(never written)";
}

// The real powershell stand-in starts the program named, which finds the folders this run put on the
// user PATH on its own PATH; the restarting process ends with status 0.
TEST(RestartProgram, StartsTheProgramThroughPowerShellAndEndsWithStatusZero) {
    TempDir root;
    const fs::path folder = root.path() / "it's \u2019here\u2019";
    const fs::path marker = root.path() / "marker";
    const fs::path program = folder / "lumo-file-sorter";
    fs::create_directories(folder);
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$PATH\" > '" << marker.string()
                           << ".new'\nmv '" << marker.string() << ".new' '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    TempDir stand_ins;
    fs::copy_file(source_dir() / "assets" / "shims" / "powershell", stand_ins.path() / "powershell");
    ScopedEnv path("PATH", stand_ins.path().string() + ":/usr/bin:/bin");
    path.set("XDG_CONFIG_HOME", (root.path() / "config").string());

    EXPECT_EXIT(
        {
            record_added_path_folder("/opt/lumo-installed");
            TaskProgress progress("Restarting");
            (void)restart_program(progress, program);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(wait_for_file(marker),
              program.string() + "\n" + stand_ins.path().string() + ":/usr/bin:/bin:/opt/lumo-installed\n");
}

// The restart lets go of the project for its new copy; when no new copy starts, the program keeps running
// and keeps its project.
TEST(RestartProgram, WithoutPowerShellTheProgramKeepsRunningAndKeepsItsProject) {
    TempUserDirs dirs;
    ASSERT_EQ(platform::take_project_lock(), platform::ProjectLock::Taken);
    FakeBin bin;
    ScopedEnv path = bin.only_on_path();
    TaskProgress progress("Restarting");
    auto restarted = restart_program(progress, "/opt/lumo/lumo-file-sorter");
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error().message(), "Failed to restart");
    EXPECT_FALSE(restarted.error().causes().empty());
    EXPECT_EQ(progress.label(), RESTART_LABEL);
    EXPECT_EQ(project_hold_seen(dirs.config_dir()), (ProjectHoldSeen{true, true}));
    EXPECT_TRUE(platform::let_go_of_project_lock());
    EXPECT_EQ(project_hold_seen(dirs.config_dir()), (ProjectHoldSeen{false, false}));
}

}  // namespace
}  // namespace lumo::test
