#include "platform/child_group.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/process.hpp"
#include "support/child_processes.hpp"
#include "support/paths.hpp"

namespace lumo::platform {
namespace {

struct EndingCase {
    const char* name;
    const char* argument;  // how the stand-in ends (see child_starter)
    int signal;            // sent to it to end it; 0: a line on its input makes it end by itself
    ExitStatus ended;
    bool guard_killed_first = false;  // its guard killed before it, and seen replaced
};

// Reads the line of child process ids the stand-in prints once its children run.
std::pair<int, int> started_children(Child& program) {
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        auto got = read_some(program.stdout_pipe().get(), buffer);
        if (!got || *got == 0) return {0, 0};
        line.append(buffer, *got);
    }
    int exiftool = 0;
    int plain = 0;
    std::istringstream(line) >> exiftool >> plain;
    return {exiftool, plain};
}

// Whatever ends the program, the children it started end with it: a stay-open ExifTool that would keep
// reading for ever, and a plain child; both started by worker threads that had ended long before. Also
// when its guard was killed before it: the guard started in its place ends the group left behind.
TEST(ChildGroup, the_children_of_a_program_end_when_it_ends_however_it_ends) {
    const EndingCase cases[] = {
        {"killed", "wait", SIGKILL, ExitStatus{std::nullopt, SIGKILL}},
        {"window closed", "exit", 0, ExitStatus{0, 0}},
        {"crashed", "crash", 0, ExitStatus{std::nullopt, SIGSEGV}},
        {"guard killed, then the program", "wait", SIGKILL, ExitStatus{std::nullopt, SIGKILL}, true},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRequest request;
        request.program = test::child_starter().native();
        request.args = {c.argument};
        request.stdin_mode = StreamMode::Piped;
        request.stdout_mode = StreamMode::Piped;
        auto program = start_process(request);
        ASSERT_TRUE(program) << program.error().full_report();

        const auto [exiftool, plain] = started_children(*program);
        ASSERT_GT(exiftool, 0) << "the stand-in ended before it started its children";
        ASSERT_GT(plain, 0);
        EXPECT_EQ(::kill(exiftool, 0), 0);
        EXPECT_EQ(::kill(plain, 0), 0);

        if (c.guard_killed_first) {
            const auto guard = test::guard_of(program->pid());
            ASSERT_TRUE(guard);
            test::kill_and_wait_until_ended(*guard);
            std::optional<int> successor;
            for (int wait = 0; wait < 2000 && (!successor || successor == guard); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                successor = test::guard_of(program->pid());
            }
            ASSERT_TRUE(successor && successor != guard) << "no guard took the ended one's place";
        }
        if (c.signal != 0) {
            ::kill(program->pid(), c.signal);
        } else {
            ASSERT_TRUE(program->write_stdin("\n"));
        }
        EXPECT_EQ(program->wait(), c.ended);
        for (const int child : {exiftool, plain}) {
            const bool ended = test::wait_until_ended(child);
            EXPECT_TRUE(ended) << "a child (" << child << ") outlived the program";
            // Ended here, so a failure leaves nothing running that holds the test's output open.
            if (!ended) ::kill(child, SIGKILL);
        }
    }
}

// A guard that cannot lead a group of its own is not kept, and nothing is killed when the program ends: the
// group it would have been in is another's (here the test's own, with a child of the test in it).
TEST(ChildGroup, a_guard_kills_no_group_that_it_does_not_lead) {
    ProcessRequest sentinel_request;
    sentinel_request.program = "sleep";
    sentinel_request.args = {"600"};
    auto sentinel = start_process(sentinel_request);
    ASSERT_TRUE(sentinel);

    ProcessRequest request;
    request.program = test::child_starter().native();
    request.args = {"exit", "no-own-group"};
    request.stdin_mode = StreamMode::Piped;
    request.stdout_mode = StreamMode::Piped;
    auto program = start_process(request);
    ASSERT_TRUE(program) << program.error().full_report();
    const auto [exiftool, plain] = started_children(*program);
    ASSERT_GT(exiftool, 0) << "the stand-in could not start its children";
    EXPECT_FALSE(test::guard_of(program->pid()));
    EXPECT_EQ(::getpgid(exiftool), ::getpgid(program->pid()));

    ASSERT_TRUE(program->write_stdin("\n"));
    EXPECT_EQ(program->wait(), (ExitStatus{0, 0}));
    EXPECT_FALSE(test::wait_until_ended(sentinel->pid(), std::chrono::milliseconds(500)))
        << "a process of another group was killed";
    const auto our_guard = child_guard_pid();
    ASSERT_TRUE(our_guard);
    EXPECT_EQ(::kill(*our_guard, 0), 0);
    // Nobody ends these: the program had no guard.
    for (const int child : {exiftool, plain}) test::kill_and_wait_until_ended(child);
}

// The group is the guard's, and a child meant to outlive us stays out of it.
TEST(ChildGroup, only_children_that_must_not_outlive_us_join_the_group) {
    ProcessRequest request;
    request.program = "sleep";
    request.args = {"600"};
    auto joined = start_process(request);
    ASSERT_TRUE(joined);
    const auto guard = child_guard_pid();
    ASSERT_TRUE(guard);
    EXPECT_EQ(::getpgid(joined->pid()), *guard);

    request.detached = true;
    auto apart = start_process(request);
    ASSERT_TRUE(apart);
    EXPECT_NE(::getpgid(apart->pid()), *guard);
    apart->kill();
    apart->wait();
}

}  // namespace
}  // namespace lumo::platform
