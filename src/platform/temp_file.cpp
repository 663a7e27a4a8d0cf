#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace lumo::platform {

namespace {

constexpr const char* NAME_PREFIX = ".tmp";
constexpr std::size_t RANDOM_CHARACTERS = 6;
constexpr const char NAME_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names are drawn again while they exist; this many collisions in a row means something else is wrong.
constexpr int MAX_ATTEMPTS = 1000;
constexpr const char* TOO_MANY_COLLISIONS = "too many temporary files exist";

std::string random_name(std::string_view suffix) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof NAME_ALPHABET - 2);
    std::string name = NAME_PREFIX;
    for (std::size_t i = 0; i < RANDOM_CHARACTERS; ++i) name += NAME_ALPHABET[pick(generator)];
    name += suffix;
    return name;
}

}  // namespace

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder, std::string_view suffix) {
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        std::filesystem::path path = folder / random_name(suffix);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return TempFile(fd, std::move(path));
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(TOO_MANY_COLLISIONS);
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Status TempFile::write_all(std::string_view data) {
    if (fd_ < 0) return fail(errno_text(EBADF));
    while (!data.empty()) {
        const ssize_t written = ::write(fd_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status TempFile::sync_and_close() {
    if (fd_ >= 0) {
        // The contents must be on disk before the name points at them.
        const bool synced = ::fsync(fd_) == 0;
        const int sync_errno = errno;
        const bool closed = ::close(fd_) == 0;
        const int close_errno = errno;
        fd_ = -1;
        if (!synced) return fail(errno_text(sync_errno));
        if (!closed) return fail(errno_text(close_errno));
    }
    return {};
}

Status TempFile::persist(const std::filesystem::path& target) {
    if (auto closed = sync_and_close(); !closed) return closed;
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
    path_.clear();
    return {};
}

}  // namespace lumo::platform
