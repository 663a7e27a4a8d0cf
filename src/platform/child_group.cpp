#include "platform/child_group.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace lumo::platform {

namespace {

// What `ps` shows for the guard, so nobody takes it for a second window.
constexpr const char* GUARD_NAME = "lumo-guard";
// Closed one by one where the system cannot close a range at once.
constexpr int FALLBACK_CLOSE_LIMIT = 4096;

struct Guard {
    std::mutex lock;
    pid_t pid = -1;
    // The pipe end whose closing, when we end, wakes the guard. Close-on-exec: no child keeps it.
    int write_end = -1;
};

Guard& guard() {
    static Guard the_guard;
    return the_guard;
}

// The guard's whole life, in the child of a fork of a program with threads: only calls that are safe
// there, and no exec.
[[noreturn]] void run_guard(int watched) noexcept {
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, GUARD_NAME, 0, 0, 0);
    // Nothing of ours may stay open here but the pipe: a pipe end held by the guard would keep a child
    // from seeing the end of its input, a file held here would keep its lock taken.
    if (watched != STDIN_FILENO) ::dup2(watched, STDIN_FILENO);
    if (::close_range(STDIN_FILENO + 1, ~0U, 0) != 0) {
        for (int fd = STDIN_FILENO + 1; fd < FALLBACK_CLOSE_LIMIT; ++fd) ::close(fd);
    }
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    // The whole group at once, the guard last of all.
    ::kill(0, SIGKILL);
    ::_exit(0);
}

void start_guard(Guard& guard) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) run_guard(ends[0]);
    ::close(ends[0]);
    if (pid < 0) {
        ::close(ends[1]);
        return;
    }
    // Made here as well as in the guard: whichever runs first, the group exists before a child joins it.
    ::setpgid(pid, pid);
    if (guard.write_end >= 0) ::close(guard.write_end);
    guard.pid = pid;
    guard.write_end = ends[1];
}

}  // namespace

std::optional<pid_t> child_group() {
    Guard& the_guard = guard();
    std::lock_guard hold(the_guard.lock);
    if (the_guard.pid > 0) {
        // Ended by someone else's hand: its group goes with its last member, so a new guard is needed.
        pid_t got;
        while ((got = ::waitpid(the_guard.pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (got != 0) the_guard.pid = -1;
    }
    if (the_guard.pid <= 0) start_guard(the_guard);
    if (the_guard.pid <= 0) return std::nullopt;
    return the_guard.pid;
}

std::optional<pid_t> child_guard_pid() {
    Guard& the_guard = guard();
    std::lock_guard hold(the_guard.lock);
    if (the_guard.pid <= 0) return std::nullopt;
    return the_guard.pid;
}

}  // namespace lumo::platform
