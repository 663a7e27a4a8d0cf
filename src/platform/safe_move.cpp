#include "platform/safe_move.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* DESTINATION_EXISTS = "the destination already exists: ";
constexpr const char* CANNOT_MOVE = "cannot move ";
constexpr const char* TO = " to ";
// "cannot remove <source>, whose copy is already <destination>"
constexpr const char* CANNOT_REMOVE = "cannot remove ";
constexpr const char* WHOSE_COPY_IS = ", whose copy is already ";
constexpr std::size_t COPY_BLOCK = 1 << 20;
// Numbered names are tried this many times before the move gives up.
constexpr unsigned MAX_NAME_ATTEMPTS = 10000;

enum class RenameOutcome { Done, Exists, OtherFileSystem, Unsupported, Failed };

struct RenameResult {
    RenameOutcome outcome;
    int error = 0;
};

// What a file system without hard links answers to one.
bool lacks_hard_links(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// A rename that refuses an existing destination. Where the file system does not know the flag, a hard
// link does the same job: it fails on an existing name, and the source's removal completes the move.
RenameResult rename_without_replacing(const fs::path& from, const fs::path& to) {
    const FileSystemGaps gaps = pretended_file_system_gaps();
    if (!gaps.no_replace_rename) {
        if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {RenameOutcome::Done};
        const int error = errno;
        if (error == EEXIST) return {RenameOutcome::Exists, error};
        if (error == EXDEV) return {RenameOutcome::OtherFileSystem, error};
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return {RenameOutcome::Failed, error};
    }
    if (gaps.hard_links) return {RenameOutcome::Unsupported};
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) return {RenameOutcome::Exists, error};
        if (error == EXDEV) return {RenameOutcome::OtherFileSystem, error};
        if (lacks_hard_links(error)) return {RenameOutcome::Unsupported, error};
        return {RenameOutcome::Failed, error};
    }
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        // Both names lead to the file now; the new one is dropped so that the move did not happen.
        ::unlink(to.c_str());
        return {RenameOutcome::Failed, error};
    }
    return {RenameOutcome::Done};
}

fs::path folder_of(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

std::unexpected<MoveError> failed(std::string why) {
    return std::unexpected(MoveError{false, Error(std::move(why))});
}

std::unexpected<MoveError> destination_taken(const fs::path& destination) {
    return std::unexpected(MoveError{true, Error(DESTINATION_EXISTS + destination.string())});
}

// Fills a file that this call creates at `destination`, and that nobody else can have created, with
// everything `from` holds: the placing of last resort, for file systems without a refusing rename and
// without hard links. The copy that does not complete is removed again.
MoveResult copy_exclusively(int from, const fs::path& destination) {
    struct stat info {};
    if (::fstat(from, &info) != 0) return failed(errno_text(errno));
    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return errno == EEXIST ? destination_taken(destination) : failed(errno_text(errno));
    Status copied = ::lseek(from, 0, SEEK_SET) == 0 ? Status{} : fail(errno_text(errno));
    if (copied)
        copied = for_each_block(from, [&out](std::string_view block) { return write_all(out.get(), block); });
    if (copied) copied = finish_copy(out.get(), info);
    if (!copied) {
        out.reset();
        ::unlink(destination.c_str());
        return failed(copied.error().message());
    }
    return {};
}

// Copies the open source into a partial copy beside `destination` and places it there.
MoveResult copy_through_partial(int from, const struct stat& info, const fs::path& destination) {
    auto partial = TempFile::create_partial_in(folder_of(destination));
    if (!partial) return failed(partial.error().message());
    Status copied =
        for_each_block(from, [&partial](std::string_view block) { return partial->write_all(block); });
    if (copied) copied = finish_copy(partial->fd(), info);
    if (!copied) return failed(copied.error().message());
    return place_partial_copy(*partial, destination);
}

std::unexpected<MoveError> move_failed(const fs::path& source, const fs::path& destination, std::string why) {
    return std::unexpected(
        MoveError{false, Error(why).context(CANNOT_MOVE + source.string() + TO + destination.string())});
}

Error source_not_removed(const fs::path& source, const fs::path& destination, int error) {
    return Error(errno_text(error))
        .context(CANNOT_REMOVE + source.string() + WHOSE_COPY_IS + destination.string());
}

MoveResult copy_then_remove(const fs::path& source, const fs::path& destination, bool other_file_system) {
    auto in = open_regular_file(source);
    if (!in) return move_failed(source, destination, in.error().message());
    struct stat info {};
    if (::fstat(in->get(), &info) != 0) return move_failed(source, destination, errno_text(errno));
    // Refused early, so no copy is made in vain; the placing checks again.
    if (::faccessat(AT_FDCWD, destination.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return destination_taken(destination);

    MoveResult placed = other_file_system ? copy_through_partial(in->get(), info, destination)
                                          : copy_exclusively(in->get(), destination);
    // The copy's name must last before its source goes.
    if (placed && !other_file_system) {
        if (Status synced = sync_folder(folder_of(destination)); !synced)
            placed = failed(synced.error().message());
    }
    if (!placed) {
        if (placed.error().destination_exists) return placed;
        return move_failed(source, destination, placed.error().error.message());
    }
    // The copy is complete and in place; a source that cannot be removed is left as a duplicate, never lost,
    // and told.
    if (::unlink(source.c_str()) != 0)
        return std::unexpected(MoveError{false, source_not_removed(source, destination, errno), true});
    return {};
}

}  // namespace

Status for_each_block(int from, const std::function<Status(std::string_view)>& use) {
    std::string block(COPY_BLOCK, '\0');
    for (;;) {
        auto got = read_some(from, std::span(block.data(), block.size()));
        if (!got) return fail(got.error());
        if (*got == 0) return {};
        if (auto used = use(std::string_view(block.data(), *got)); !used) return used;
    }
}

Status finish_copy(int fd, const struct stat& source) {
    // Some file systems keep no permissions; the copy is no less whole there.
    (void)::fchmod(fd, source.st_mode & 07777);
    const std::array<timespec, 2> times = {source.st_atim, source.st_mtim};
    if (::futimens(fd, times.data()) != 0) return fail(errno_text(errno));
    // The contents must be on disk before the name points at them.
    if (::fsync(fd) != 0) return fail(errno_text(errno));
    return {};
}

namespace {

MoveResult place_unflushed(TempFile& partial, const fs::path& target) {
    if (partial.is_unnamed()) {
        if (!pretended_file_system_gaps().hard_links) {
            const int error = partial.link_unnamed(target);
            if (error == 0) return {};
            if (error == EEXIST) return destination_taken(target);
            if (!lacks_hard_links(error)) return failed(errno_text(error));
        }
        return copy_exclusively(partial.fd(), target);
    }
    const RenameResult renamed = rename_without_replacing(partial.path(), target);
    switch (renamed.outcome) {
        case RenameOutcome::Done:
            partial.keep();
            return {};
        case RenameOutcome::Exists:
            return destination_taken(target);
        case RenameOutcome::Unsupported:
            return copy_exclusively(partial.fd(), target);
        case RenameOutcome::OtherFileSystem:
        case RenameOutcome::Failed:
            break;
    }
    return failed(errno_text(renamed.error));
}

}  // namespace

MoveResult place_partial_copy(TempFile& partial, const fs::path& target) {
    if (MoveResult placed = place_unflushed(partial, target); !placed) return placed;
    // The name must last before anything that the copy stands in for (its source) may go.
    if (Status synced = sync_folder(folder_of(target)); !synced) return failed(synced.error().message());
    return {};
}

MoveResult move_without_replacing(const fs::path& source, const fs::path& destination) {
    // A rename never follows a link, but it would carry a link, FIFO or device along as if it were a
    // recording; the copy across file systems refuses them again when it opens the source.
    struct stat named {};
    if (::lstat(source.c_str(), &named) != 0) return move_failed(source, destination, errno_text(errno));
    if (!S_ISREG(named.st_mode)) return move_failed(source, destination, NOT_A_REGULAR_FILE);
    const RenameResult renamed = pretended_file_system_gaps().separate_file_systems
                                     ? RenameResult{RenameOutcome::OtherFileSystem, EXDEV}
                                     : rename_without_replacing(source, destination);
    switch (renamed.outcome) {
        case RenameOutcome::Done:
            // The facts that name the file's new place (the journal) may go only once the place lasts. A
            // rename leaves the file in exactly one of its two places whatever happens, so a folder that
            // cannot be flushed loses nothing and does not undo the move.
            (void)sync_folder(folder_of(destination));
            return {};
        case RenameOutcome::Exists: return destination_taken(destination);
        case RenameOutcome::OtherFileSystem:
            return copy_then_remove(source, destination, true);
        case RenameOutcome::Unsupported:
            return copy_then_remove(source, destination, false);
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

namespace {

// Whether the regular files at `a` and `b` hold the same bytes; false when either cannot be read.
bool same_bytes(const fs::path& a, const fs::path& b) {
    auto first = open_regular_file(a);
    auto second = open_regular_file(b);
    struct stat one {
    }, other{};
    if (!first || !second || ::fstat(first->get(), &one) != 0 || ::fstat(second->get(), &other) != 0)
        return false;
    if (one.st_size != other.st_size || (one.st_dev == other.st_dev && one.st_ino == other.st_ino))
        return false;
    std::string theirs(COPY_BLOCK, '\0');
    auto compared = for_each_block(first->get(), [&](std::string_view block) -> Status {
        std::size_t got = 0;
        while (got < block.size()) {
            auto read = read_some(second->get(), std::span(theirs.data(), block.size() - got));
            if (!read || *read == 0) return fail("");
            if (std::string_view(theirs.data(), *read) != block.substr(got, *read)) return fail("");
            got += *read;
        }
        return {};
    });
    return compared.has_value();
}

}  // namespace

Result<fs::path> move_to_free_name(const fs::path& source, const fs::path& folder, const fs::path& name,
                                   TakenName taken) {
    for (unsigned attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
        fs::path destination = folder / (attempt == 1 ? name : numbered_name(name, attempt));
        auto moved = move_without_replacing(source, destination);
        if (moved) return destination;
        if (!moved.error().destination_exists) return fail(moved.error().error);
        if (taken == TakenName::same_bytes_are_the_copy && same_bytes(source, destination)) {
            // The copy of a move cut short before the source went: the move is finished, not made twice,
            // once the copy's name is sure to last.
            if (Status synced = sync_folder(folder_of(destination)); !synced)
                return fail(
                    synced.error().context(CANNOT_MOVE + source.string() + TO + destination.string()));
            if (::unlink(source.c_str()) != 0) return fail(source_not_removed(source, destination, errno));
            return destination;
        }
    }
    return fail(std::string(CANNOT_MOVE) + source.string() + ": every numbered name is taken");
}

}  // namespace lumo::platform
