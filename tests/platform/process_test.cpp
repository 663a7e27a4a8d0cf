#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "support/fake_bin.hpp"
#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeBin;

// Input is discarded and both outputs are piped, so a test changes only the stream it is about. A
// test that feeds input must set stdin_mode to Piped itself.
ProcessRequest request_for(std::string program, std::vector<std::string> args = {}) {
    ProcessRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.stdin_mode = StreamMode::Discard;
    request.stdout_mode = StreamMode::Piped;
    request.stderr_mode = StreamMode::Piped;
    return request;
}

// The signal numbers a process ignores, from /proc/<pid>/status.
unsigned long long ignored_signals(int pid) {
    // The field is a hexadecimal mask in which signal n has bit n - 1. "SigIgn:" is seven
    // characters long, and stoull skips the blank after it. A process that cannot be read gives 0,
    // the same as one that ignores nothing.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("SigIgn:")) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

class ProcessTest : public ::testing::Test {
protected:
    FakeBin bin;
    // Must stay declared after bin: it is initialised from bin, and members are destroyed in
    // reverse order, so it also goes first.
    test::ScopedEnv path = bin.prepend_to_path();
};

TEST_F(ProcessTest, arguments_reach_the_program_exactly_and_output_comes_back) {
    bin.add("tool", "out first line\nout-n no break\\x00\nerr on stderr\nexit 3\n");
    // Blanks, an empty string, a line break, quotes, a leading dash and shell characters would be
    // split, dropped or expanded if the arguments passed through a shell command line.
    const std::vector<std::string> args{"plain", "with blank", "",   "line\nbreak", "\"quoted\" 'single'",
                                        "-dash", "$HOME;|&*",  "ünï"};
    auto run = run_and_wait(request_for("tool", args));
    ASSERT_TRUE(run) << run.error().full_report();
    EXPECT_EQ(run->status, (ExitStatus{3, 0}));
    EXPECT_FALSE(run->status.success());
    // The length is given because a plain literal would stop at the zero byte: 11 bytes for the
    // first line, 8 for "no break" and 1 for the zero make 20.
    EXPECT_EQ(run->out, std::string("first line\nno break\0", 20));
    EXPECT_EQ(run->err, "on stderr\n");
    auto calls = bin.invocations("tool");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, args);
}

TEST_F(ProcessTest, input_is_fed_to_stdin_and_closed) {
    bin.add("tool", "stdin-to received\nout done\n");
    auto request = request_for("tool");
    request.stdin_mode = StreamMode::Piped;
    // Larger than a pipe buffer, so feeding and reading must interleave.
    std::string input(1 << 20, 'x');
    // A distinct tail, so that losing the last bytes shows up in the comparison.
    input += "end";
    auto run = run_and_wait(request, 30s, input);
    ASSERT_TRUE(run) << run.error().full_report();
    EXPECT_TRUE(run->status.success());
    EXPECT_EQ(test::read_file(bin.dir() / "received"), input);
    EXPECT_EQ(run->out, "done\n");
}

TEST_F(ProcessTest, a_missing_program_fails_to_start_naming_it) {
    auto only = bin.only_on_path();
    // The first name is searched for on PATH, while the second contains slashes and is used as it
    // is. Both must fail at the start, not as an exit status.
    for (auto program : {"no-such-program", "/no/such/folder/program"}) {
        auto started = start_process(request_for(program));
        ASSERT_FALSE(started);
        EXPECT_NE(started.error().full_report().find(program), std::string::npos)
            << started.error().full_report();
        EXPECT_FALSE(run_and_wait(request_for(program), 5s));
    }
}

TEST_F(ProcessTest, environment_changes_and_working_folder_apply_to_the_child) {
    test::TempDir work;
    bin.add("tool", "env LUMO_SET\nenv LUMO_REMOVED\nenv LUMO_KEPT\n");
    test::ScopedEnv env("LUMO_REMOVED", "was here");
    env.set("LUMO_KEPT", "kept").set("LUMO_SET", "old");
    auto request = request_for("tool");
    // A value overrides what the parent has, nullopt removes the variable, and one that is not
    // listed, such as LUMO_KEPT, is inherited unchanged.
    request.environment = {{"LUMO_SET", "new value"}, {"LUMO_REMOVED", std::nullopt}};
    request.working_dir = work.path();
    ASSERT_TRUE(run_and_wait(request));
    auto calls = bin.invocations("tool");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].env.at("LUMO_SET"), "new value");
    EXPECT_EQ(calls[0].env.at("LUMO_REMOVED"), std::nullopt);
    EXPECT_EQ(calls[0].env.at("LUMO_KEPT"), "kept");
    EXPECT_EQ(calls[0].cwd, work.path());

    request.working_dir = work / "missing";
    auto started = start_process(request);
    ASSERT_FALSE(started);
    // Even when the working folder is what is missing, the error names the program that was to be
    // started.
    EXPECT_NE(started.error().full_report().find("\"tool\""), std::string::npos);
}

TEST_F(ProcessTest, a_child_does_not_inherit_another_childs_pipes) {
    bin.add("tool", "sleep 60000\n");
    // This child starts first so that its pipes are already open in our process when the second
    // one is started and could inherit them.
    auto a = start_process(request_for("tool"));
    ASSERT_TRUE(a) << a.error().full_report();
    auto b_request = request_for("tool");
    b_request.stdin_mode = StreamMode::Piped;
    auto b = start_process(b_request);
    ASSERT_TRUE(b) << b.error().full_report();

    // Both ends of a pipe share one inode, and /proc shows a descriptor as "pipe:[inode]", so our
    // end can be matched with the link seen in the child.
    auto inode_of = [](const UniqueFd& fd) {
        struct stat info {};
        EXPECT_EQ(::fstat(fd.get(), &info), 0);
        return "pipe:[" + std::to_string(info.st_ino) + "]";
    };
    std::vector<std::string> a_pipes{inode_of(a->stdout_pipe()), inode_of(a->stderr_pipe())};
    std::vector<std::string> b_targets;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(b->pid()) + "/fd")) {
        // With an error code, an unreadable link gives an empty path instead of an exception.
        std::error_code ignored;
        b_targets.push_back(fs::read_symlink(entry.path(), ignored).string());
    }
    // B holds its own pipes on 0, 1 and 2 ...
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(b->pid()) + "/fd/1"),
              fs::path(inode_of(b->stdout_pipe())));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(b->pid()) + "/fd/0"),
              fs::path(inode_of(b->stdin_pipe())));
    // ... and none of A's.
    for (const std::string& a_pipe : a_pipes)
        for (const std::string& target : b_targets) EXPECT_NE(target, a_pipe);
    int a_pid = a->pid();
    int b_pid = b->pid();
    // Overwriting the result destroys the Child in it, which ends the process. The ids are copied
    // beforehand because the handles are gone afterwards.
    a = fail("dropped");
    b = fail("dropped");
    EXPECT_TRUE(test::wait_until_gone(a_pid));
    EXPECT_TRUE(test::wait_until_gone(b_pid));
}

TEST_F(ProcessTest, children_started_at_once_from_many_threads_each_see_the_end_of_their_input) {
    // A child that held a copy of a sibling's stdin pipe would keep that sibling from ever seeing the
    // end of its input: the runs would then end only by their time-out.
    bin.add("tool", "stdin-to /dev/null\nout read all\n");
    // Eight threads with five rounds each make 40 starts that overlap, to catch a pipe leaking in
    // the short time between its creation and the start of a sibling.
    std::vector<std::thread> threads;
    std::vector<std::string> outcomes(8);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        threads.emplace_back([&, i] {
            auto request = request_for("tool");
            request.stdin_mode = StreamMode::Piped;
            for (int round = 0; round < 5; ++round) {
                auto run = run_and_wait(request, 20s, "input of run " + std::to_string(i));
                if (!run || run->out != "read all\n") {
                    // Each thread writes only its own element, and the main thread reads them
                    // after joining, so no lock is needed.
                    outcomes[i] = run ? run->out : run.error().message();
                    return;
                }
            }
            outcomes[i] = "ok";
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "ok");
}

TEST_F(ProcessTest, children_get_default_sigpipe_though_we_ignore_it) {
    bin.add("tool", "sleep 60000\n");
    auto child = start_process(request_for("tool"));
    ASSERT_TRUE(child);
    // SIGPIPE is 13 on Linux, so this is bit 12, or 0x1000. An ignored signal stays ignored across
    // exec, which is why the child's setting has to be put back explicitly.
    const unsigned long long sigpipe_bit = 1ull << (SIGPIPE - 1);
    EXPECT_NE(ignored_signals(::getpid()) & sigpipe_bit, 0u);
    EXPECT_EQ(ignored_signals(child->pid()) & sigpipe_bit, 0u);
}

TEST_F(ProcessTest, writing_to_a_child_that_has_ended_is_an_error_not_a_crash) {
    bin.add("tool", "exit 0\n");
    auto request = request_for("tool");
    request.stdin_mode = StreamMode::Piped;
    auto child = start_process(request);
    ASSERT_TRUE(child);
    // Waiting first makes sure the child's end of the pipe is closed; a write before that could
    // still land in the pipe buffer and succeed.
    EXPECT_TRUE(child->wait().success());
    EXPECT_FALSE(child->write_stdin("anyone there?\n"));
    child->close_stdin();
    // After closing, a write has to fail as well instead of reaching whatever file might have been
    // given the same descriptor number.
    EXPECT_FALSE(child->write_stdin("x"));
}

TEST_F(ProcessTest, wait_for_kill_and_signal_status) {
    bin.add("sleeper", "sleep 60000\n");
    auto child = start_process(request_for("sleeper"));
    ASSERT_TRUE(child);
    // No value means that the child still runs. Neither this call nor a wait_for that runs out of
    // time disturbs it.
    EXPECT_EQ(child->try_wait(), std::nullopt);
    EXPECT_EQ(child->wait_for(20ms), std::nullopt);
    child->kill();
    EXPECT_EQ(child->wait(), (ExitStatus{std::nullopt, SIGKILL}));
    // The system hands out an exit status only once, so the handle has to remember it for later
    // calls.
    EXPECT_EQ(child->try_wait(), (ExitStatus{std::nullopt, SIGKILL}));
    child->kill();  // after reaping: nothing to do, and never another process that took the id

    bin.add("crasher", "signal 15\n");
    auto run = run_and_wait(request_for("crasher"));
    ASSERT_TRUE(run);
    // A process ended by a signal has no exit code: the first field is empty and the second holds
    // the signal. A normal exit is the reverse, such as {3, 0}.
    EXPECT_EQ(run->status, (ExitStatus{std::nullopt, SIGTERM}));
    EXPECT_FALSE(run->status.success());
}

TEST_F(ProcessTest, a_program_that_does_not_end_in_time_is_killed_and_reaped) {
    bin.add("sleeper", "out started\nsleep 60000\n");
    auto run = run_and_wait(request_for("sleeper"), 1s);
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().message().find("\"sleeper\""), std::string::npos) << run.error().message();
    auto calls = bin.invocations("sleeper");
    ASSERT_EQ(calls.size(), 1u);
    // No time is allowed here because run_and_wait must have reaped the process before it
    // returned.
    EXPECT_TRUE(test::wait_until_gone(calls[0].pid, 0ms));
}

TEST_F(ProcessTest, dropping_a_running_child_kills_and_reaps_it) {
    bin.add("sleeper", "sleep 60000\n");
    int pid;
    {
        auto child = start_process(request_for("sleeper"));
        ASSERT_TRUE(child);
        pid = child->pid();
        Child moved = std::move(*child);  // the moved-from Child owns nothing
    }
    // The id must be gone as soon as the block ends, so the destructor has to wait for the process
    // as well as kill it.
    EXPECT_TRUE(test::wait_until_gone(pid, 0ms));
}

TEST_F(ProcessTest, a_detached_child_outlives_its_handle_in_a_session_of_its_own_and_is_reaped) {
    bin.add("sleeper", "sleep 60000\n");
    auto request = request_for("sleeper");
    request.detached = true;
    request.stdout_mode = request.stderr_mode = StreamMode::Discard;
    int pid;
    {
        auto child = start_process(request);
        ASSERT_TRUE(child);
        pid = child->pid();
        // A process whose session id equals its own id leads that session, so signals meant for
        // our terminal's session do not reach it.
        EXPECT_EQ(::getsid(pid), pid);
        EXPECT_NE(::getsid(pid), ::getsid(0));
    }
    // Signal 0 only asks whether the process exists. It must still be there although its handle
    // has been destroyed.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    // Only a reaper waiting for it lets the id disappear; otherwise it would stay a zombie.
    EXPECT_TRUE(test::wait_until_gone(pid));
}

TEST_F(ProcessTest, run_and_wait_ends_with_the_child_even_if_a_grandchild_keeps_the_output_open) {
    // The shell prints the id of its background sleep and exits, but the sleep has inherited the
    // output pipe. Reading until the end of the output would take 60 seconds, past the 20 second
    // limit, so the run must finish on the shell's exit.
    auto request = request_for("sh", {"-c", "sleep 60 & echo $!"});
    auto run = run_and_wait(request, 20s);
    ASSERT_TRUE(run) << run.error().full_report();
    ASSERT_FALSE(run->out.empty());
    int grandchild = std::stoi(run->out);
    // The grandchild must be left running, so the test has to end it itself.
    EXPECT_EQ(::kill(grandchild, 0), 0);
    ::kill(grandchild, SIGKILL);
}

}  // namespace
}  // namespace lumo::platform
