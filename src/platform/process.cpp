#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/child_group.hpp"
#include "platform/program_lookup.hpp"

extern char** environ;

namespace lumo::platform {

namespace {

constexpr const char* DEV_NULL = "/dev/null";

// A pipe whose both ends are close-on-exec, so that no other child started meanwhile inherits them;
// posix_spawn's dup2 clears the flag on the copy the child gets. Both ends are kept above the standard
// descriptors.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error(errno_text(errno)).context("cannot make a pipe"));
    UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
    for (UniqueFd& end : ends) {
        if (auto kept = keep_above_standard_streams(end); !kept)
            return fail(kept.error().context("cannot make a pipe"));
    }
    return std::pair{std::move(ends[0]), std::move(ends[1])};
}

// Our environment with the request's variables set or removed.
std::vector<std::string> child_environment(const ProcessRequest& request) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : request.environment) {
        std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (value) entries.push_back(prefix + *value);
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

ExitStatus decode_status(int raw) {
    if (WIFEXITED(raw)) return ExitStatus{WEXITSTATUS(raw), 0};
    if (WIFSIGNALED(raw)) return ExitStatus{std::nullopt, WTERMSIG(raw)};
    return ExitStatus{};
}

// Owns posix_spawn's attribute and file-action objects for the length of one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void reap_in_background(pid_t pid) noexcept {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until we end, which is harmless.
    }
}

}  // namespace

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

Result<Child> start_process(const ProcessRequest& request) {
    ignore_sigpipe();
    const std::string failed = "failed to start \"" + request.program + "\"";
    auto program = find_program(request.program);
    if (!program) return fail(program.error().context(failed));
    // Asked before this child's pipes exist: the guard's first start must not take a copy of them along.
    // Held until the child is noted as a member, so that no new guard is handed the group without it.
    std::optional<GroupJoin> join;
    if (!request.detached) join.emplace(join_child_group());
    const std::optional<pid_t> group = join ? join->group() : std::nullopt;

    SpawnSetup setup;
    Child child;
    // The child's ends, closed here once it has started.
    UniqueFd child_ends[3];
    UniqueFd* our_ends[3] = {&child.stdin_, &child.stdout_, &child.stderr_};
    const StreamMode modes[3] = {request.stdin_mode, request.stdout_mode, request.stderr_mode};
    for (int stream = 0; stream < 3; ++stream) {
        int rc = 0;
        if (modes[stream] == StreamMode::Piped) {
            auto pipe = make_pipe();
            if (!pipe) return fail(pipe.error().context(failed));
            // stdin: the child reads the pipe's read end; stdout/stderr: it writes the write end.
            if (stream == STDIN_FILENO) {
                child_ends[stream] = std::move(pipe->first);
                *our_ends[stream] = std::move(pipe->second);
            } else {
                child_ends[stream] = std::move(pipe->second);
                *our_ends[stream] = std::move(pipe->first);
            }
            rc = posix_spawn_file_actions_adddup2(&setup.actions, child_ends[stream].get(), stream);
        } else if (modes[stream] == StreamMode::Given) {
            const int given = stream == STDOUT_FILENO ? request.stdout_fd : request.stderr_fd;
            // A descriptor already at the stream's number would keep its close-on-exec flag.
            if (stream == STDIN_FILENO || given <= STDERR_FILENO)
                return fail(Error(errno_text(EBADF)).context(failed));
            rc = posix_spawn_file_actions_adddup2(&setup.actions, given, stream);
        } else if (modes[stream] == StreamMode::Discard) {
            int flags = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            rc = posix_spawn_file_actions_addopen(&setup.actions, stream, DEV_NULL, flags, 0);
        }
        if (rc != 0) return fail(Error(errno_text(rc)).context(failed));
    }
    if (!request.working_dir.empty()) {
        int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());
        if (rc != 0) return fail(Error(errno_text(rc)).context(failed));
    }

    // Children start with default signal handling: our ignored SIGPIPE must not leak into them.
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.detached) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (group) {
        // Into the group that is ended when we end, so that nothing we started outlives us.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, *group);
    }
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(request.args.size() + 1);
    argv_texts.push_back(request.program);
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    std::vector<std::string> env_texts = child_environment(request);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);

    pid_t pid = -1;
    int rc =
        ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0)
        return fail(Error(errno_text(rc)).context("cannot run " + program->string()).context(failed));
    if (join) join->admit(pid);
    child.pid_ = pid;
    child.detached_ = request.detached;
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      detached_(other.detached_),
      status_(std::exchange(other.status_, std::nullopt)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release_child();
        pid_ = std::exchange(other.pid_, -1);
        detached_ = other.detached_;
        status_ = std::exchange(other.status_, std::nullopt);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

Child::~Child() {
    release_child();
}

void Child::release_child() noexcept {
    if (pid_ > 0 && !status_) {
        if (detached_) {
            reap_in_background(pid_);
        } else {
            kill();
            wait();
        }
    }
    pid_ = -1;
    status_.reset();
}

Status Child::write_stdin(std::string_view data) {
    if (!stdin_) return fail("the standard input of the program is not open");
    return write_all(stdin_.get(), data);
}

std::optional<ExitStatus> Child::try_wait() {
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return std::nullopt;
    // An error here (ECHILD) means the child is gone and cannot be asked: count it as ended.
    status_ = got == pid_ ? decode_status(raw) : ExitStatus{};
    return status_;
}

ExitStatus Child::wait() {
    if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
    int raw = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
    }
    status_ = got == pid_ ? decode_status(raw) : ExitStatus{};
    return *status_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (auto status = try_wait()) return status;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void Child::kill() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

void Child::detach() {
    detached_ = true;
    release_child();
}

namespace {

void set_nonblocking(const UniqueFd& fd) {
    if (!fd) return;
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// Reads what a non-blocking pipe holds now into `sink`; closes the pipe at its end or on an error.
void drain(UniqueFd& fd, std::string& sink) {
    char buffer[16384];
    while (fd) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got < 0 && errno == EAGAIN) return;
            fd.reset();
        }
    }
}

}  // namespace

Result<RunOutput> run_and_wait(const ProcessRequest& request,
                               std::optional<std::chrono::milliseconds> timeout, std::string_view input) {
    auto started = start_process(request);
    if (!started) return fail(started.error());
    Child& child = *started;
    RunOutput output;
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    set_nonblocking(child.stdin_pipe());
    set_nonblocking(child.stdout_pipe());
    set_nonblocking(child.stderr_pipe());
    if (input.empty()) child.close_stdin();

    // A check of the child's own end every slice: something it started may keep its pipes open after it.
    constexpr int SLICE_MS = 50;
    for (;;) {
        if (child.try_wait()) {
            drain(child.stdout_pipe(), output.out);
            drain(child.stderr_pipe(), output.err);
            output.status = *child.try_wait();
            return output;
        }
        int wait_ms = SLICE_MS;
        if (timeout) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                child.kill();
                child.wait();
                return fail("the program \"" + request.program + "\" did not end within " +
                            std::to_string(timeout->count()) + " ms and was stopped");
            }
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count() + 1));
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (child.stdin_pipe()) fds[count++] = {child.stdin_pipe().get(), POLLOUT, 0};
        if (child.stdout_pipe()) fds[count++] = {child.stdout_pipe().get(), POLLIN, 0};
        if (child.stderr_pipe()) fds[count++] = {child.stderr_pipe().get(), POLLIN, 0};
        if (count == 0) {
            child.wait_for(std::chrono::milliseconds(wait_ms));
            continue;
        }
        if (::poll(fds, count, wait_ms) < 0 && errno != EINTR)
            return fail("poll failed: " + errno_text(errno));
        if (child.stdin_pipe()) {
            ssize_t written = ::write(child.stdin_pipe().get(), input.data(), input.size());
            if (written > 0) input.remove_prefix(static_cast<std::size_t>(written));
            // A child that closed its input (EPIPE) simply does not want the rest.
            bool gone = written < 0 && errno != EAGAIN && errno != EINTR;
            if (input.empty() || gone) child.close_stdin();
        }
        drain(child.stdout_pipe(), output.out);
        drain(child.stderr_pipe(), output.err);
    }
}

}  // namespace lumo::platform
