#include "platform/safe_move.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view COPY_SUFFIX = ".partial";
constexpr const char* DESTINATION_EXISTS = "the destination already exists: ";
constexpr const char* CANNOT_MOVE = "cannot move ";
constexpr const char* TO = " to ";
constexpr std::size_t COPY_BLOCK = 1 << 20;
// Numbered names are tried this many times before the move gives up.
constexpr unsigned MAX_NAME_ATTEMPTS = 10000;

enum class RenameOutcome { Done, Exists, OtherFileSystem, Failed };

struct RenameResult {
    RenameOutcome outcome;
    int error = 0;
};

// A rename that refuses an existing destination. Where the file system does not know the flag, a hard
// link does the same job: it fails on an existing name, and the source's removal completes the move.
RenameResult rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {RenameOutcome::Done};
    int error = errno;
    if (error == EEXIST) return {RenameOutcome::Exists, error};
    if (error == EXDEV) return {RenameOutcome::OtherFileSystem, error};
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return {RenameOutcome::Failed, error};
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        if (error == EEXIST) return {RenameOutcome::Exists, error};
        // A file system without hard links is moved by copying, as across file systems.
        if (error == EXDEV || error == EPERM || error == EOPNOTSUPP) return {RenameOutcome::OtherFileSystem, error};
        return {RenameOutcome::Failed, error};
    }
    if (::unlink(from.c_str()) != 0) {
        error = errno;
        // Both names lead to the file now; the new one is dropped so that the move did not happen.
        ::unlink(to.c_str());
        return {RenameOutcome::Failed, error};
    }
    return {RenameOutcome::Done};
}

std::unexpected<MoveError> move_failed(const fs::path& source, const fs::path& destination, std::string why) {
    return std::unexpected(MoveError{false, Error(why).context(CANNOT_MOVE + source.string() + TO + destination.string())});
}

std::unexpected<MoveError> destination_taken(const fs::path& destination) {
    return std::unexpected(MoveError{true, Error(DESTINATION_EXISTS + destination.string())});
}

MoveResult copy_then_remove(const fs::path& source, const fs::path& destination) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return move_failed(source, destination, errno_text(errno));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return move_failed(source, destination, errno_text(errno));
    if (!S_ISREG(info.st_mode)) return move_failed(source, destination, "not a regular file");
    // Refused early, so no copy is made in vain; the final rename checks again.
    if (::faccessat(AT_FDCWD, destination.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return destination_taken(destination);

    auto temp = TempFile::create_in(destination.parent_path().empty() ? fs::path(".") : destination.parent_path(),
                                    COPY_SUFFIX);
    if (!temp) return move_failed(source, destination, temp.error().message());
    std::string block(COPY_BLOCK, '\0');
    for (;;) {
        auto got = read_some(in.get(), std::span(block.data(), block.size()));
        if (!got) return move_failed(source, destination, got.error().message());
        if (*got == 0) break;
        if (auto written = temp->write_all(std::string_view(block.data(), *got)); !written)
            return move_failed(source, destination, written.error().message());
    }
    if (auto closed = temp->sync_and_close(); !closed) return move_failed(source, destination, closed.error().message());
    ::chmod(temp->path().c_str(), info.st_mode & 07777);
    const std::array<timespec, 2> times = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, temp->path().c_str(), times.data(), 0) != 0)
        return move_failed(source, destination, errno_text(errno));

    const RenameResult placed = rename_without_replacing(temp->path(), destination);
    if (placed.outcome == RenameOutcome::Exists) return destination_taken(destination);
    if (placed.outcome != RenameOutcome::Done) return move_failed(source, destination, errno_text(placed.error));
    temp->keep();
    // The copy is complete and in place; a source that cannot be removed is left as a duplicate, never lost.
    ::unlink(source.c_str());
    return {};
}

}  // namespace

MoveResult move_without_replacing(const fs::path& source, const fs::path& destination) {
    const RenameResult renamed = rename_without_replacing(source, destination);
    switch (renamed.outcome) {
        case RenameOutcome::Done: return {};
        case RenameOutcome::Exists: return destination_taken(destination);
        case RenameOutcome::OtherFileSystem: return copy_then_remove(source, destination);
        case RenameOutcome::Failed: break;
    }
    return move_failed(source, destination, errno_text(renamed.error));
}

fs::path numbered_name(const fs::path& name, unsigned attempt) {
    fs::path numbered = name.stem();
    numbered += " (" + std::to_string(attempt) + ")";
    numbered += name.extension();
    return numbered;
}

Result<fs::path> move_to_free_name(const fs::path& source, const fs::path& folder, const fs::path& name) {
    for (unsigned attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
        fs::path destination = folder / (attempt == 1 ? name : numbered_name(name, attempt));
        auto moved = move_without_replacing(source, destination);
        if (moved) return destination;
        if (!moved.error().destination_exists) return fail(moved.error().error);
    }
    return fail(std::string(CANNOT_MOVE) + source.string() + ": every numbered name is taken");
}

}  // namespace lumo::platform
