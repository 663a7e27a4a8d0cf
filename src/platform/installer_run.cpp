#include "platform/installer_run.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/line_reader.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

// mkdtemp's part of a folder's name.
constexpr std::size_t RANDOM_PART = 6;
constexpr const char* OUTPUT_LOG = "installer-output.log";
constexpr const char* ERROR_LOG = "installer-errors.log";
constexpr const char* LOGS_FAILED = "cannot make the installer's logs";
constexpr int LOG_MODE = 0600;
// The remover: waits for the lock that the installer's output holds for as long as any process of the
// installer keeps it open, then removes the folder. Every path is an argument of its own, after the end
// of the options.
constexpr const char* LOCK_WAITER = "flock";
constexpr const char* LOCK_EXCLUSIVE = "--exclusive";
constexpr const char* END_OF_OPTIONS = "--";
constexpr const char* REMOVER = "rm";
// How long we wait, once the installer has ended, for the remover to end before we leave it to end by
// itself.
constexpr auto REMOVER_WAIT = std::chrono::seconds(5);
constexpr auto LONGEST_PAUSE = std::chrono::milliseconds(50);

Result<UniqueFd> open_log(const fs::path& file, int flags) {
    UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, LOG_MODE));
    if (!fd) return fail(errno_text(errno));
    if (auto kept = keep_above_standard_streams(fd); !kept) return fail(kept.error());
    return fd;
}

// Appends to `sink` (our standard error, or output) whatever the log holds beyond what was read.
void pass_on(int log, int sink) {
    char buffer[8192];
    for (;;) {
        auto got = read_some(log, buffer);
        if (!got || *got == 0) return;
        (void)write_all(sink, std::string_view(buffer, *got));
    }
}

// Reads an installer's output log as it grows, while it runs and to the end of what it wrote once it has
// ended, passing its error log on to our standard error on the way.
class LogFollower {
public:
    LogFollower(Child& installer, int output, int errors)
        : installer_(installer), output_(output), errors_(errors) {}

    Result<std::size_t> read(std::span<char> buffer) {
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            pass_on(errors_, STDERR_FILENO);
            auto got = read_some(output_, buffer);
            if (!got || *got > 0) return got;
            // Read once more after the end: what it wrote last is there now.
            if (ended_) return std::size_t{0};
            if (installer_.try_wait()) {
                ended_ = true;
                continue;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, LONGEST_PAUSE);
        }
    }

private:
    Child& installer_;
    int output_;
    int errors_;
    bool ended_ = false;
};

// Started before the installer, while the lock is ours, so that the folder goes even if we end before
// the installer starts. None if it cannot be started: the folder then goes with us, while we live.
std::optional<Child> start_remover(const fs::path& output_log, const fs::path& folder) {
    ProcessRequest request;
    request.program = LOCK_WAITER;
    request.args = {LOCK_EXCLUSIVE, END_OF_OPTIONS, output_log.native(), REMOVER,
                    "-rf",          END_OF_OPTIONS, folder.native()};
    request.stdin_mode = StreamMode::Discard;
    request.stdout_mode = StreamMode::Discard;
    request.stderr_mode = StreamMode::Discard;
    request.no_console = true;
    request.detached = true;
    auto started = start_process(request);
    if (!started) return std::nullopt;
    return std::move(*started);
}

// The folder as run_installer makes it, and its output log locked by someone else. Opened without
// following links and without waiting on anything that is not a regular file.
bool holds_running_installer(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return false;
    struct stat info {};
    const auto only_ours = [&info] { return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0; };
    if (::fstat(dir.get(), &info) != 0 || !only_ours()) return false;
    UniqueFd log(::openat(dir.get(), OUTPUT_LOG, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!log) return false;
    if (::fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode) || !only_ours()) return false;
    // Even a shared lock is refused while the installer's output holds its own; one we get goes with the
    // descriptor, at once.
    if (::flock(log.get(), LOCK_SH | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

}  // namespace

Result<ExitStatus> run_installer(ProcessRequest request, PrivateTempDir folder,
                                 const InstallerLines& on_line) {
    const fs::path output_log = folder.path() / OUTPUT_LOG;
    const fs::path error_log = folder.path() / ERROR_LOG;
    auto output = open_log(output_log, O_WRONLY | O_CREAT | O_EXCL);
    if (!output) return fail(output.error().context(LOGS_FAILED));
    // Held by the installer's output, and so by every process of the installer that keeps it: the lock is
    // free only once all of them have ended.
    if (::flock(output->get(), LOCK_EX) != 0) return fail(Error(errno_text(errno)).context(LOGS_FAILED));
    auto errors = open_log(error_log, O_WRONLY | O_CREAT | O_EXCL);
    if (!errors) return fail(errors.error().context(LOGS_FAILED));
    auto output_read = open_log(output_log, O_RDONLY);
    if (!output_read) return fail(output_read.error().context(LOGS_FAILED));
    auto errors_read = open_log(error_log, O_RDONLY);
    if (!errors_read) return fail(errors_read.error().context(LOGS_FAILED));

    std::optional<Child> remover = start_remover(output_log, folder.path());
    request.detached = true;
    request.stdout_mode = StreamMode::Given;
    request.stdout_fd = output->get();
    request.stderr_mode = StreamMode::Given;
    request.stderr_fd = errors->get();
    auto installer = start_process(request);
    // Ours closed: from now on only the installer holds its output, and the lock with it.
    output->reset();
    errors->reset();
    if (!installer) return fail(installer.error());

    LogFollower follower(*installer, output_read->get(), errors_read->get());
    if (on_line) {
        LineReader reader([&follower](std::span<char> buffer) { return follower.read(buffer); });
        for (;;) {
            auto line = reader.read_line();
            if (!line || !*line) break;
            on_line(std::move(**line));
        }
    } else {
        char buffer[8192];
        for (;;) {
            auto got = follower.read(buffer);
            if (!got || *got == 0) break;
            (void)write_all(STDOUT_FILENO, std::string_view(buffer, *got));
        }
    }
    const ExitStatus status = installer->wait();
    pass_on(errors_read->get(), STDERR_FILENO);
    // It ends as soon as the lock is free; one that is kept waiting (something the installer started
    // still holds its output) is left to end by itself.
    if (remover) remover->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(REMOVER_WAIT));
    return status;
}

Result<ExitStatus> run_installer(ProcessRequest request, const InstallerLines& on_line) {
    auto folder = PrivateTempDir::create(INSTALLER_FOLDER_PREFIX);
    if (!folder) return fail(folder.error().context(LOGS_FAILED));
    return run_installer(std::move(request), std::move(*folder), on_line);
}

bool an_installer_still_runs() {
    auto base = system_temp_folder();
    if (!base) return false;
    const std::string_view prefix = INSTALLER_FOLDER_PREFIX;
    std::error_code error;
    for (fs::directory_iterator entry(*base, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().native();
        if (name.size() != prefix.size() + RANDOM_PART || !name.starts_with(prefix)) continue;
        if (holds_running_installer(entry->path())) return true;
    }
    return false;
}

}  // namespace lumo::platform
