/*
 * Wraps POSIX descriptor calls so that callers see a Status or Result instead of errno. The read
 * and write loops go round again on EINTR, and read_to_end is built on read_some.
 */
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lumo::platform {

void UniqueFd::reset(int fd) noexcept {
    // Passing the number already held leaves it open; closing it would leave fd_ naming a dead
    // descriptor.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);  // close() is not retried: the descriptor is gone either way
    fd_ = fd;
}

Status keep_above_standard_streams(UniqueFd& fd) {
    if (fd.get() > STDERR_FILENO) return {};
    // Takes the lowest free number from 3 up; on failure `fd` still owns the old descriptor.
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fail(errno_text(errno));
    fd.reset(moved);
    return {};
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail("write failed: " + errno_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::size_t> read_some(int fd, std::span<char> buffer) {
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail("read failed: " + errno_text(errno));
    }
}

Result<std::string> read_to_end(int fd) {
    std::string out;
    char buffer[16384];
    for (;;) {
        auto got = read_some(fd, buffer);
        // Bytes gathered before a failed read are dropped.
        if (!got) return fail(got.error());
        if (*got == 0) return out;
        out.append(buffer, *got);
    }
}

}  // namespace lumo::platform
