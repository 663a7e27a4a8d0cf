#include "platform/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/project_dirs.hpp"
#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

std::mutex lock_mutex;
// Open while this process holds the project: the folder, the file, or both.
UniqueFd held_folder;
UniqueFd held_file;

// Locks what `fd` opened, without waiting. The descriptor comes back when locked, closed when another
// holds the lock.
Result<UniqueFd> lock_now(UniqueFd fd, const fs::path& path) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EWOULDBLOCK) return UniqueFd();
    return fail(Error(errno_text(errno)).context("cannot lock " + path.string()));
}

// The configuration folder (made when missing), opened as a folder and locked.
Result<UniqueFd> lock_folder(const fs::path& folder) {
    // A failure here shows in the open below.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(Error(errno_text(errno)).context("cannot open " + folder.string()));
    return lock_now(std::move(fd), folder);
}

Result<UniqueFd> lock_file(const fs::path& file) {
    // Opened to append: the file is made when missing, and never changed when it is there.
    auto fd = open_regular_file(file, FileAccess::Append);
    if (!fd) return fail(fd.error().context("cannot open " + file.string()));
    return lock_now(std::move(*fd), file);
}

}  // namespace

Result<ProjectLock> take_project_lock() {
    const std::lock_guard guard(lock_mutex);
    if (held_folder || held_file) return ProjectLock::Taken;
    auto dirs = project_dirs();
    if (!dirs) return fail(std::move(dirs.error()));
    // The folder first: a start that finds the project held then leaves even the lock file as it found it.
    auto folder = lock_folder(dirs->config_dir);
    if (folder && !*folder) return ProjectLock::HeldElsewhere;
    auto file = lock_file(dirs->config_dir / PROJECT_LOCK_NAME);
    if (file && !*file) return ProjectLock::HeldElsewhere;
    // The folder's lock alone keeps every newer copy out; the file's alone is what older copies had.
    if (!folder && !file) return fail(std::move(folder.error()));
    if (folder) held_folder = std::move(*folder);
    if (file) held_file = std::move(*file);
    return ProjectLock::Taken;
}

bool let_go_of_project_lock() {
    const std::lock_guard guard(lock_mutex);
    const bool was_held = held_folder || held_file;
    held_folder.reset();
    held_file.reset();
    return was_held;
}

}  // namespace lumo::platform
