/*
 * Opens the folder and the lock file afresh and tries a non-blocking flock on each; such locks
 * belong to the opening, so even a hold by this same process shows.
 */
#include "support/project_hold.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/project_lock.hpp"
#include "platform/regular_file.hpp"

namespace lumo::test {

namespace {

bool locked_elsewhere(const platform::UniqueFd& fd) {
    // Any other error, or a failed open, reads as free.
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

ProjectHoldSeen project_hold_seen(const std::filesystem::path& config_dir) {
    const platform::UniqueFd folder(::open(config_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto file = platform::open_regular_file(config_dir / platform::PROJECT_LOCK_NAME);
    return {locked_elsewhere(folder), file && locked_elsewhere(*file)};
}

}  // namespace lumo::test
