#include "platform/installer_run.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_processes.hpp"
#include "support/held_installer.hpp"
#include "support/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Condition>
bool becomes_true(Condition done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// An installer stand-in: a shell script in `folder` named `name`, made executable.
fs::path installer_script(const test::TempDir& folder, const std::string& name, const std::string& body) {
    const fs::path script = folder.write_file(name, "#!/bin/sh\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

class InstallerRun : public testing::Test {
protected:
    test::TempDir temp{"lumo-test-tmp-"};
    test::TempDir marks;
    test::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
};

// While we wait: each line it prints reaches us, what it prints on its standard error reaches ours, its
// exit code comes back, it ran in a session of its own, and its folder is gone once it has ended.
TEST_F(InstallerRun, TellsItsLinesErrorsAndEndAndLeavesNothingBehind) {
    const fs::path script = installer_script(marks, "installer",
                                             "printf 'first\\r\\n'\n"
                                             "echo \"session $(cut -d' ' -f6 /proc/$$/stat) of $$\"\n"
                                             "echo 'a warning' >&2\n"
                                             "printf 'last'\n"
                                             "exit 3\n");
    ProcessRequest request;
    request.program = script.native();
    std::vector<std::string> lines;
    testing::internal::CaptureStderr();
    auto status = run_installer(request, [&lines](std::string line) { lines.push_back(std::move(line)); });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status) << status.error().full_report();
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first\r");
    EXPECT_EQ(lines[2], "last");
    int session = 0;
    int pid = -1;
    EXPECT_EQ(std::sscanf(lines[1].c_str(), "session %d of %d", &session, &pid), 2) << lines[1];
    EXPECT_EQ(session, pid) << "not in a session of its own";
    EXPECT_EQ(errors, "a warning\n");
    EXPECT_TRUE(becomes_true([&] { return fs::is_empty(temp.path()); }));
    EXPECT_THAT(test::child_pids(), testing::IsEmpty());

    request.program = (marks.path() / "missing").native();
    auto missing = run_installer(request);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().causes().back(), "No such file or directory");
    EXPECT_TRUE(becomes_true([&] { return fs::is_empty(temp.path()); }));
}

// The program that started an installer ends, by a kill or as a closed window ends it: the installer runs on
// to its end, and then its folder goes, with nobody of ours left to remove it. So it does when the
// temporary folder is spelt relative to the program's folder, and begins with "-" as an option would.
TEST_F(InstallerRun, AnInstallerOutlivesTheProgramAndThenItsFolderGoes) {
    struct Case {
        const char* name;
        bool killed;
        const char* relative_tmpdir;  // none: the fixture's own, absolute
    };
    for (const Case& c : {Case{"killed", true, nullptr}, Case{"window closed", false, nullptr},
                          Case{"relative TMPDIR like an option", false, "-tmp"}}) {
        SCOPED_TRACE(c.name);
        const fs::path tmp = c.relative_tmpdir ? temp.path() / c.relative_tmpdir : temp.path();
        fs::create_directories(tmp);
        const fs::path gate = marks.path() / (std::string(c.name) + ".gate");
        const fs::path done = marks.path() / (std::string(c.name) + ".done");
        // It takes as long as the test wants: until the gate is there.
        const fs::path script = installer_script(marks, std::string(c.name) + ".sh",
                                                 "echo \"running $$\"\n"
                                                 "while [ ! -e \"$1\" ]; do sleep 0.01; done\n"
                                                 "echo 'more output, after the program has gone'\n"
                                                 "echo 'and on its standard error' >&2\n"
                                                 "touch \"$2\"\n");
        const fs::path wrapper = installer_script(
            marks, std::string(c.name) + "-run",
            "exec '" + script.string() + "' '" + gate.string() + "' '" + done.string() + "'\n");
        ProcessRequest request;
        request.program = test::child_starter().native();
        request.args = {"install", wrapper.native()};
        request.stdin_mode = StreamMode::Piped;
        request.stdout_mode = StreamMode::Piped;
        if (c.relative_tmpdir) {
            request.working_dir = temp.path();
            request.environment = {{"TMPDIR", c.relative_tmpdir}};
        }
        auto program = start_process(request);
        ASSERT_TRUE(program) << program.error().full_report();

        std::string said;
        char buffer[256];
        while (said.find('\n') == std::string::npos) {
            auto got = read_some(program->stdout_pipe().get(), buffer);
            ASSERT_TRUE(got && *got > 0) << "the program ended before its installer spoke";
            said.append(buffer, *got);
        }
        int installer = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "running %d", &installer), 1) << said;

        if (c.killed) {
            ::kill(program->pid(), SIGKILL);
        } else {
            ASSERT_TRUE(program->write_stdin("\n"));
        }
        program->wait();
        program->stdout_pipe().reset();
        EXPECT_EQ(::kill(installer, 0), 0) << "the installer ended with the program";
        EXPECT_FALSE(fs::is_empty(tmp));

        marks.write_file(gate.filename());
        EXPECT_TRUE(becomes_true([&] { return fs::exists(done); })) << "the installer never finished";
        EXPECT_TRUE(becomes_true([&] { return fs::is_empty(tmp); })) << "its folder was left behind";
        EXPECT_TRUE(test::wait_until_ended(installer));
    }
}

// An installer of ours that still runs is seen, from this run as from a later one, until it has ended.
TEST_F(InstallerRun, AnInstallerThatStillRunsIsSeenUntilItHasEnded) {
    EXPECT_FALSE(an_installer_still_runs());
    test::HeldInstaller installer;
    ASSERT_TRUE(installer.runs());
    EXPECT_TRUE(an_installer_still_runs());
    EXPECT_TRUE(an_installer_still_runs()) << "the look took the installer's lock for itself";
    installer.let_go();
    EXPECT_FALSE(an_installer_still_runs());
}

// A folder counts only as run_installer makes it: each look-alike below differs from the one that counts in
// a single point. Looking removes nothing and leaves every lock with its holder.
TEST_F(InstallerRun, OnlyAFolderMadeAsOursCountsAndLookingTouchesNothing) {
    static constexpr const char* LOG = "installer-output.log";
    struct Made {
        fs::path folder;
        std::vector<UniqueFd> locks;
    };
    // A folder `name` in `base` (0700), with a log (0600) that this test holds locked.
    auto make = [](const fs::path& base, const std::string& name) {
        Made made{base / name, {}};
        fs::create_directory(made.folder);
        fs::permissions(made.folder, fs::perms::owner_all, fs::perm_options::replace);
        UniqueFd log(::open((made.folder / LOG).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        EXPECT_TRUE(log && ::flock(log.get(), LOCK_EX) == 0);
        made.locks.push_back(std::move(log));
        return made;
    };
    struct Case {
        const char* name;
        std::function<Made()> make;
        bool counts;
    };
    const fs::path tmp = temp.path();
    const Case cases[] = {
        {"made as ours", [&] { return make(tmp, "lumo-installer-Ab3dE9"); }, true},
        {"its log not locked",
         [&] {
             Made made = make(tmp, "lumo-installer-Ab3dE9");
             made.locks.clear();
             return made;
         },
         false},
        {"another name", [&] { return make(tmp, "lumo-installer-Ab3dE9x"); }, false},
        {"a short name", [&] { return make(tmp, "lumo-installer-"); }, false},
        {"open to others",
         [&] {
             Made made = make(tmp, "lumo-installer-Ab3dE9");
             fs::permissions(made.folder, fs::perms::group_read | fs::perms::group_exec,
                             fs::perm_options::add);
             return made;
         },
         false},
        {"its log open to others",
         [&] {
             Made made = make(tmp, "lumo-installer-Ab3dE9");
             fs::permissions(made.folder / LOG, fs::perms::others_read, fs::perm_options::add);
             return made;
         },
         false},
        {"a link to a folder that would count",
         [&] {
             Made made = make(marks.path(), "elsewhere");
             fs::create_directory_symlink(made.folder, tmp / "lumo-installer-Ab3dE9");
             return made;
         },
         false},
        {"its log a link to a locked file",
         [&] {
             Made made = make(tmp, "lumo-installer-Ab3dE9");
             fs::rename(made.folder / LOG, made.folder / "held");
             fs::create_symlink("held", made.folder / LOG);
             return made;
         },
         false},
        {"its log a pipe, which is not waited on",
         [&] {
             Made made = make(tmp, "lumo-installer-Ab3dE9");
             made.locks.clear();
             fs::remove(made.folder / LOG);
             EXPECT_EQ(::mkfifo((made.folder / LOG).c_str(), 0600), 0);
             return made;
         },
         false},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Only root can give a folder away.
    if (::geteuid() == 0) {
        all.push_back({"another user's",
                       [&] {
                           Made made = make(tmp, "lumo-installer-Ab3dE9");
                           EXPECT_EQ(::chown(made.folder.c_str(), 4242, 4242), 0);
                           return made;
                       },
                       false});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        Made made = c.make();
        std::vector<fs::path> before;
        for (const auto& entry : fs::recursive_directory_iterator(tmp)) before.push_back(entry.path());
        EXPECT_EQ(an_installer_still_runs(), c.counts);
        std::vector<fs::path> after;
        for (const auto& entry : fs::recursive_directory_iterator(tmp)) after.push_back(entry.path());
        EXPECT_EQ(after, before);
        for (const UniqueFd& lock : made.locks) {
            EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0) << "a lock was lost";
        }
        made.locks.clear();
        for (const auto& entry : fs::directory_iterator(tmp)) fs::remove_all(entry.path());
        fs::remove_all(made.folder);
    }
}

}  // namespace
}  // namespace lumo::platform
