#include "platform/safe_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/hashing.hpp"
#include "platform/regular_file.hpp"
#include "platform/safe_move.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

// Numbered names are tried this many times before the copy gives up.
constexpr unsigned MAX_NAME_ATTEMPTS = 10000;
constexpr const char* IS_THE_SOURCE = "the destination is the original itself";
constexpr const char* CHANGED_WHILE_READ = "the original changed while it was copied";
constexpr const char* NO_FREE_NAME = "every numbered name is taken";
constexpr const char* ORIGINAL_CHANGED = "the original changed after it was copied";
constexpr const char* COPY_DIFFERS = "the copy does not match the original";

FileStamp stamp_of(const struct stat& info) {
    return FileStamp{info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), info.st_mtim};
}

bool same_file(const FileStamp& a, const FileStamp& b) { return a.device == b.device && a.inode == b.inode; }

// What stands at a taken name, compared with the bytes just copied.
enum class Holder { SameContent, OtherContent, TheSource };

// The digest of what the open file holds from where it stands to its end.
Result<std::string> digest_of(int fd) {
    Sha256 digest;
    auto read = for_each_block(fd, [&](std::string_view block) {
        digest.update(block.data(), block.size());
        return Status{};
    });
    if (!read) return fail(read.error());
    return digest.hex();
}

Holder holder_of(const fs::path& target, const FileStamp& source, const std::string& digest) {
    auto found = file_stamp(target);
    if (!found) return Holder::OtherContent;
    if (same_file(*found, source)) return Holder::TheSource;
    if (found->size != source.size) return Holder::OtherContent;
    // A holder that is no regular file, or cannot be read, cannot be shown to be the same: it is left
    // alone as another file. A link there is not followed, nor a FIFO waited on.
    auto file = open_regular_file(target);
    if (!file) return Holder::OtherContent;
    auto found_digest = digest_of(file->get());
    return found_digest && *found_digest == digest ? Holder::SameContent : Holder::OtherContent;
}

}  // namespace

Result<FileStamp> file_stamp(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail(errno_text(errno));
    return stamp_of(info);
}

Result<PlacedCopy> copy_to_free_name(const fs::path& source, const fs::path& folder, const fs::path& name) {
    auto opened = open_regular_file(source);
    if (!opened) return fail(opened.error());
    const UniqueFd in = std::move(*opened);
    struct stat before {};
    if (::fstat(in.get(), &before) != 0) return fail(errno_text(errno));
    PlacedCopy copy;
    copy.source = stamp_of(before);

    // Checked before any byte is written: a file is never copied onto itself.
    if (auto there = file_stamp(folder / name); there && same_file(*there, copy.source)) return fail(IS_THE_SOURCE);

    auto partial = TempFile::create_partial_in(folder);
    if (!partial) return fail(partial.error());
    Sha256 digest;
    auto copied = for_each_block(in.get(), [&](std::string_view block) {
        digest.update(block.data(), block.size());
        return partial->write_all(block);
    });
    if (!copied) return fail(copied.error());
    struct stat after {};
    if (::fstat(in.get(), &after) != 0) return fail(errno_text(errno));
    if (!(stamp_of(after) == copy.source)) return fail(CHANGED_WHILE_READ);
    copy.digest = digest.hex();
    if (auto finished = finish_copy(partial->fd(), before); !finished) return fail(finished.error());

    for (unsigned attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
        fs::path target = folder / (attempt == 1 ? name : numbered_name(name, attempt));
        auto placed = place_partial_copy(*partial, target);
        if (placed) {
            copy.path = std::move(target);
            return copy;
        }
        if (!placed.error().destination_exists) return fail(placed.error().error);
        switch (holder_of(target, copy.source, copy.digest)) {
            case Holder::SameContent:
                copy.path = std::move(target);
                copy.already_there = true;
                return copy;  // the partial copy goes with its owner
            case Holder::TheSource: return fail(IS_THE_SOURCE);
            case Holder::OtherContent: break;
        }
    }
    return fail(NO_FREE_NAME);
}

Status verify_copy(const fs::path& original, const PlacedCopy& copy) {
    auto now = file_stamp(original);
    if (!now) return fail(now.error());
    if (!(*now == copy.source)) return fail(ORIGINAL_CHANGED);
    auto placed = file_stamp(copy.path);
    if (!placed) return fail(placed.error());
    if (same_file(*placed, copy.source)) return fail(IS_THE_SOURCE);

    auto fd = open_regular_file(copy.path);
    if (!fd) return fail(fd.error());
    if (::fsync(fd->get()) != 0) return fail(errno_text(errno));
    const fs::path folder = copy.path.parent_path().empty() ? fs::path(".") : copy.path.parent_path();
    if (auto synced = sync_folder(folder); !synced) return synced;
    // Clean pages can be dropped; the digest below then reads what the medium holds, not the cache.
    ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_DONTNEED);
    auto digest = digest_of(fd->get());
    if (!digest) return fail(digest.error());
    if (*digest != copy.digest) return fail(COPY_DIFFERS);
    return {};
}

}  // namespace lumo::platform
