#include "platform/child_group.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>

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
};

// Whatever ends the program, the children it started end with it: a stay-open ExifTool that would keep
// reading for ever, and a plain child; both started by worker threads that had ended long before.
TEST(ChildGroup, the_children_of_a_program_end_when_it_ends_however_it_ends) {
    const EndingCase cases[] = {
        {"killed", "wait", SIGKILL, ExitStatus{std::nullopt, SIGKILL}},
        {"window closed", "exit", 0, ExitStatus{0, 0}},
        {"crashed", "crash", 0, ExitStatus{std::nullopt, SIGSEGV}},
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

        std::string line;
        char buffer[256];
        while (line.find('\n') == std::string::npos) {
            auto got = read_some(program->stdout_pipe().get(), buffer);
            ASSERT_TRUE(got && *got > 0) << "the stand-in ended before it started its children";
            line.append(buffer, *got);
        }
        int exiftool = 0;
        int plain = 0;
        std::istringstream(line) >> exiftool >> plain;
        ASSERT_GT(exiftool, 0);
        ASSERT_GT(plain, 0);
        EXPECT_EQ(::kill(exiftool, 0), 0);
        EXPECT_EQ(::kill(plain, 0), 0);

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
