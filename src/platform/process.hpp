#pragma once
// Starting outside programs: an argv array through posix_spawn, never a shell.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

enum class StreamMode {
    Inherit,  // the child shares ours
    Piped,    // a pipe the Child owns our end of
    Discard,  // /dev/null
    Given,    // a descriptor of ours (the request's), which stays ours
};

struct ProcessRequest {
    // A bare name (found by find_program) or a path (anything holding a '/').
    std::string program;
    // The arguments after argv[0]; argv[0] is `program` as given.
    std::vector<std::string> args;
    StreamMode stdin_mode = StreamMode::Inherit;
    StreamMode stdout_mode = StreamMode::Inherit;
    StreamMode stderr_mode = StreamMode::Inherit;
    // Start without a console window of its own. Carried so callers and tests can state it; Linux
    // programs get no console window either way.
    bool no_console = false;
    // The descriptors the child gets as its standard output and error when their mode is Given.
    int stdout_fd = -1;
    int stderr_fd = -1;
    // Variables set (a value) or removed (no value) in the child's copy of our environment. The
    // program itself is looked up on our own PATH, as the caller sees it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // The child's current folder; ours when empty.
    std::filesystem::path working_dir;
    // A new session of its own, meant to outlive us (a restarted program, an opened document, an
    // installer left to finish its work). A detached Child is never killed by its destructor. Every other
    // child joins the group that ends when we end, however we end (see child_group).
    bool detached = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    int signal = 0;
    bool success() const { return code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A started child process and our ends of its pipes.
//
// Destruction never blocks for long and never leaves a zombie: a child that has ended is reaped; one
// still running is killed (SIGKILL) and reaped, unless it was started detached, in which case it is
// handed to a background reaper thread that waits for it. Pipes close with the Child.
class Child {
public:
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }

    // Our ends of the piped streams (invalid for streams not piped, or taken, or closed).
    UniqueFd& stdin_pipe() { return stdin_; }
    UniqueFd& stdout_pipe() { return stdout_; }
    UniqueFd& stderr_pipe() { return stderr_; }

    // Writes all of `data` to the child's standard input (an error once the child has closed it).
    Status write_stdin(std::string_view data);
    // Closes our end of the child's standard input: the child reads its end.
    void close_stdin() { stdin_.reset(); }

    // The exit status if the child has ended (reaping it), without waiting.
    std::optional<ExitStatus> try_wait();
    // Waits for the child to end.
    ExitStatus wait();
    // Waits at most `timeout`; no value means the child is still running.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    // Ends the child at once (SIGKILL); wait() then reaps it. Does nothing once it has been reaped.
    void kill();
    // Gives the child up to the background reaper: it goes on running and nothing waits for it here.
    void detach();

private:
    friend Result<Child> start_process(const ProcessRequest& request);
    Child() = default;
    void release_child() noexcept;

    pid_t pid_ = -1;
    bool detached_ = false;
    std::optional<ExitStatus> status_;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// Ignores SIGPIPE for the whole process, so that writing to a child that has gone away is an error,
// not our end. Called at start-up; start_process calls it too. Safe to call more than once.
void ignore_sigpipe();

// Starts the program. Children get the default disposition of every signal and an empty signal mask,
// whatever ours are. Fails when the program cannot be found or started, naming it; the last cause of
// that error is the system's own reason, as strerror words it.
Result<Child> start_process(const ProcessRequest& request);

struct RunOutput {
    ExitStatus status;
    std::string out;  // standard output, when piped
    std::string err;  // standard error, when piped
};

// Starts the program, feeds it `input` (when its stdin is piped; then closes it), collects its piped
// output and waits for it to end. With a timeout, a program that has not ended in time is killed,
// reaped and reported as an error. A child that ends while something it started still holds its
// output open is not waited for beyond its own end.
Result<RunOutput> run_and_wait(const ProcessRequest& request,
                               std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                               std::string_view input = {});

}  // namespace lumo::platform
