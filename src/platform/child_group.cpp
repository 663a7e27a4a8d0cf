#include "platform/child_group.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace lumo::platform {

namespace {

// What `ps` shows for the guard, so nobody takes it for a second window.
constexpr const char* GUARD_NAME = "lumo-guard";
// Closed one by one where the system cannot close a range at once.
constexpr int FALLBACK_CLOSE_LIMIT = 4096;

// Straight to the system: the C library's header declares these without C linkage for C++. Both are
// plain system calls, safe in the guard after a fork.
int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}
int signal_pidfd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

// A child started into a guard's group, held by a pidfd so that it can be told apart from any process
// that later gets its number.
struct Member {
    pid_t pid = -1;
    pid_t group = -1;
    UniqueFd pidfd;
};

// What a new guard is handed of a member: plain numbers, read after the fork without allocating.
struct HandedMember {
    pid_t pid;
    pid_t group;
    int pidfd;
};

struct Guard {
    // Held shared while a child is started into the group, exclusively while the guard is replaced.
    // Always taken before `lock`.
    std::shared_mutex joining;
    std::mutex lock;
    pid_t pid = -1;
    // The pipe end whose closing, when we end, wakes the guard. Close-on-exec: no child keeps it.
    int write_end = -1;
    // A guard was started but could not lead a group of its own: none is tried again.
    bool unavailable = false;
    bool watched = false;
    std::vector<Member> members;
};

Guard& guard() {
    static Guard the_guard;
    return the_guard;
}

bool has_ended(const UniqueFd& pidfd) {
    pollfd ready{pidfd.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

// A process the pidfd still names: running, or ended but not yet reaped, so that its number (and with
// it the number of its group) is nobody else's.
bool still_there(int pidfd) {
    return signal_pidfd(pidfd, 0) == 0;
}

// Closes every descriptor but those in `kept` (sorted, all above the standard ones) and standard input.
void close_all_but(const std::vector<HandedMember>& kept) noexcept {
    unsigned int from = STDIN_FILENO + 1;
    bool ranges_work = true;
    for (const HandedMember& member : kept) {
        const auto fd = static_cast<unsigned int>(member.pidfd);
        if (fd > from && ::close_range(from, fd - 1, 0) != 0) ranges_work = false;
        from = fd + 1;
    }
    if (::close_range(from, ~0U, 0) != 0) ranges_work = false;
    if (ranges_work) return;
    for (int fd = STDIN_FILENO + 1; fd < FALLBACK_CLOSE_LIMIT; ++fd) {
        const bool keep = std::any_of(kept.begin(), kept.end(),
                                      [fd](const HandedMember& member) { return member.pidfd == fd; });
        if (!keep) ::close(fd);
    }
}

// The guard's whole life, in the child of a fork of a program with threads: only calls that are safe
// there, and no exec.
[[noreturn]] void run_guard(int watched, const std::vector<HandedMember>& handed) noexcept {
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, GUARD_NAME, 0, 0, 0);
    // Nothing of ours may stay open here but the pipe and the handed pidfds: a pipe end held by the guard
    // would keep a child from seeing the end of its input, a file held here would keep its lock taken.
    if (watched != STDIN_FILENO) ::dup2(watched, STDIN_FILENO);
    close_all_but(handed);
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    // The children of the guards before us: stopped first, so that none of them can end meanwhile and
    // free its group's number, then each old group killed only while a child of ours is seen in it.
    for (const HandedMember& member : handed) signal_pidfd(member.pidfd, SIGSTOP);
    for (const HandedMember& member : handed) {
        if (still_there(member.pidfd) && ::getpgid(member.pid) == member.group && still_there(member.pidfd))
            ::kill(-member.group, SIGKILL);
        signal_pidfd(member.pidfd, SIGKILL);
    }
    // Our own group, only if it is ours: were it another's (our parent's, a shell's), killing it would end
    // processes that are none of ours.
    if (::getpgrp() == ::getpid()) ::kill(-::getpid(), SIGKILL);
    ::_exit(0);
}

// The members that still run, the others dropped.
void forget_ended(std::vector<Member>& members) {
    std::erase_if(members, [](const Member& member) { return has_ended(member.pidfd); });
}

void watch_guard();

// Starts a guard, handing it every child of the groups before it that still runs.
void start_guard(Guard& guard) {
    forget_ended(guard.members);
    std::vector<HandedMember> handed;
    handed.reserve(guard.members.size());
    for (const Member& member : guard.members)
        handed.push_back({member.pid, member.group, member.pidfd.get()});
    std::sort(handed.begin(), handed.end(),
              [](const HandedMember& a, const HandedMember& b) { return a.pidfd < b.pidfd; });

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) run_guard(ends[0], handed);
    ::close(ends[0]);
    if (pid < 0) {
        ::close(ends[1]);
        return;
    }
    // Made here as well as in the guard: whichever runs first, the group exists before a child joins it.
    ::setpgid(pid, pid);
    if (::getpgid(pid) != pid) {
        // It could not lead a group of its own, and a child put in its group would be put in another's.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(ends[1]);
        guard.unavailable = true;
        return;
    }
    if (guard.write_end >= 0) ::close(guard.write_end);
    guard.pid = pid;
    guard.write_end = ends[1];
    if (!guard.watched) {
        try {
            std::thread(watch_guard).detach();
            guard.watched = true;
        } catch (...) {
            // No thread to spare: an ended guard is then replaced when the next child is started.
        }
    }
}

// Replaces the guard `ended` if it is still the current one and has ended; a guard already replaced, or
// still running, is left as it is.
void replace_ended_guard(pid_t ended) {
    Guard& the_guard = guard();
    std::unique_lock hold_joins(the_guard.joining);
    std::lock_guard hold(the_guard.lock);
    if (the_guard.pid != ended || ended <= 0) return;
    pid_t got;
    while ((got = ::waitpid(ended, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return;
    the_guard.pid = -1;
    start_guard(the_guard);
}

// Waits for each guard in turn to end, and replaces it at once: the children of its group are then in
// no one's care until its successor runs.
void watch_guard() {
    Guard& the_guard = guard();
    for (;;) {
        pid_t watched = -1;
        UniqueFd pidfd;
        {
            std::lock_guard hold(the_guard.lock);
            watched = the_guard.pid;
            // Our own child, not yet reaped (only this lock's holders reap it): the number is the guard's.
            if (watched > 0) pidfd.reset(open_pidfd(watched));
        }
        if (!pidfd) {
            // No pidfd on this system, or no guard: a child started later replaces an ended guard.
            std::lock_guard hold(the_guard.lock);
            the_guard.watched = false;
            return;
        }
        pollfd ended{pidfd.get(), POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        replace_ended_guard(watched);
    }
}

}  // namespace

void GroupJoin::admit(pid_t child) const {
    if (!group_) return;
    Guard& the_guard = guard();
    // Opened while the child is ours and not yet reaped: the pidfd names that very process.
    UniqueFd pidfd(open_pidfd(child));
    if (!pidfd || !keep_above_standard_streams(pidfd)) return;
    std::lock_guard hold(the_guard.lock);
    forget_ended(the_guard.members);
    the_guard.members.push_back({child, *group_, std::move(pidfd)});
}

GroupJoin join_child_group() {
    Guard& the_guard = guard();
    pid_t running = -1;
    {
        std::lock_guard hold(the_guard.lock);
        running = the_guard.pid;
    }
    // An ended guard seen here first (before the watcher, or where there is none) is replaced now; it is
    // only looked at here, and reaped where its successor is handed its group.
    siginfo_t info{};
    if (running > 0 && ::waitid(P_PID, static_cast<id_t>(running), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == running)
        replace_ended_guard(running);

    std::shared_lock hold_joins(the_guard.joining);
    std::lock_guard hold(the_guard.lock);
    if (the_guard.pid <= 0 && !the_guard.unavailable) start_guard(the_guard);
    if (the_guard.pid <= 0) return GroupJoin(std::move(hold_joins), std::nullopt);
    return GroupJoin(std::move(hold_joins), the_guard.pid);
}

std::optional<pid_t> child_group() {
    return join_child_group().group();
}

std::optional<pid_t> child_guard_pid() {
    Guard& the_guard = guard();
    std::lock_guard hold(the_guard.lock);
    if (the_guard.pid <= 0) return std::nullopt;
    return the_guard.pid;
}

}  // namespace lumo::platform
