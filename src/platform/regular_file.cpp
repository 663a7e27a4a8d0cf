#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lumo::platform {

namespace {

constexpr mode_t NEW_FILE_MODE = 0644;

}  // namespace

Result<UniqueFd> open_regular_file(const std::filesystem::path& path, FileAccess access) {
    // Looked at first, so that a device is not even opened (opening some has effects of its own).
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0) {
        if (!S_ISREG(named.st_mode)) return fail(NOT_A_REGULAR_FILE);
    } else if (errno != ENOENT || access == FileAccess::Read) {
        return fail(errno_text(errno));
    }
    // The name may have been swapped since: the open itself neither follows a link nor waits for a
    // FIFO's other end, and what it opened is checked again.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    flags |= access == FileAccess::Read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
    UniqueFd fd(::open(path.c_str(), flags, NEW_FILE_MODE));
    if (!fd) return fail(errno == ELOOP ? std::string(NOT_A_REGULAR_FILE) : errno_text(errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(errno_text(errno));
    if (!S_ISREG(opened.st_mode)) return fail(NOT_A_REGULAR_FILE);
    // Reads and writes of a regular file wait for the medium as they should.
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        return fail(errno_text(errno));
    return fd;
}

Status sync_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return fail(errno_text(errno));
    return {};
}

}  // namespace lumo::platform
