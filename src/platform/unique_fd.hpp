#pragma once
// An owned file descriptor, and the reads and writes the process layer and its users need on pipes.
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace lumo::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Moves a close-on-exec descriptor above the standard ones (0 to 2), where a child's dup2 onto its own
// number would keep the close-on-exec flag and the child would lose the stream.
Status keep_above_standard_streams(UniqueFd& fd);

// Writes all of `data`, retrying short writes and interruptions. A reader that has gone away is an
// error (EPIPE), never a signal: the process ignores SIGPIPE.
Status write_all(int fd, std::string_view data);

// Reads what is there, at most `buffer.size()` bytes, waiting for at least one; 0 means the end.
Result<std::size_t> read_some(int fd, std::span<char> buffer);

// Reads until the end of the stream.
Result<std::string> read_to_end(int fd);

}  // namespace lumo::platform
