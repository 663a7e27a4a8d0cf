#pragma once
// Copying a file into a folder without ever replacing a file there: the import's copy of the user's
// originals, which must be complete and on disk before its name appears, and checkable later against what
// was read from the original.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace lumo::platform {

// The state of a file at one moment, enough to tell whether it was changed afterwards.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};

    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

// The stamp of the file at `path` itself (a symbolic link is not followed).
Result<FileStamp> file_stamp(const std::filesystem::path& path);

struct PlacedCopy {
    std::filesystem::path path;  // where the copy is
    std::string digest;          // SHA-256 of the bytes read from the source, lower-case hexadecimal
    FileStamp source;            // the source as it was while it was read
    bool already_there = false;  // a file of the same content held the name already; nothing was written
};

// Copies `source` into `folder` as `name`. The bytes go into a partial copy beside the target while they
// are digested (an unnamed file where the file system allows it, so that a copy cut short leaves nothing
// under any name); the partial copy gets the source's permissions and modification time, is flushed to
// disk and only then given the name, in a way that never replaces. When the name is held by a file of
// the same content, that file is the copy; when it is held by another file, "stem (2).ext",
// "stem (3).ext", ... are tried in turn. Fails, leaving no file behind, when the source is not a regular
// file, cannot be read, changes while it is read, or is itself the file found at the name.
Result<PlacedCopy> copy_to_free_name(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     const std::filesystem::path& name);

// Shows that `copy` still holds what was read from `original` and that `original` is as it was then:
// the copy's data and name are flushed to disk, its cached pages dropped so that it is read back from the
// medium, and its digest compared. Fails with the reason otherwise; nothing is changed either way.
Status verify_copy(const std::filesystem::path& original, const PlacedCopy& copy);

}  // namespace lumo::platform
