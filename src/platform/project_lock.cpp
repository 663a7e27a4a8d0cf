#include "platform/project_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/project_dirs.hpp"
#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

namespace {

std::mutex lock_mutex;
UniqueFd held;  // open while this process holds the project

}  // namespace

Result<ProjectLock> take_project_lock() {
    const std::lock_guard guard(lock_mutex);
    if (held) return ProjectLock::Taken;
    auto dirs = project_dirs();
    if (!dirs) return fail(std::move(dirs.error()));
    // A failure here shows in the open below.
    std::error_code ignored;
    std::filesystem::create_directories(dirs->config_dir, ignored);
    const std::filesystem::path file = dirs->config_dir / PROJECT_LOCK_NAME;
    // Opened to append: the file is made when missing, and never changed when it is there.
    auto fd = open_regular_file(file, FileAccess::Append);
    if (!fd) return fail(fd.error().context("cannot open " + file.string()));
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return ProjectLock::HeldElsewhere;
        return fail(Error(errno_text(errno)).context("cannot lock " + file.string()));
    }
    held = std::move(*fd);
    return ProjectLock::Taken;
}

bool let_go_of_project_lock() {
    const std::lock_guard guard(lock_mutex);
    const bool was_held = static_cast<bool>(held);
    held.reset();
    return was_held;
}

}  // namespace lumo::platform
