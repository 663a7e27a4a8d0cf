#pragma once
// Files that are not finished yet. A temporary file is named ".lumo-", six random letters or digits, a
// suffix, then ".lumo-part": a name of the program's own that no user gives a file. It is created
// exclusively, stays locked while it is open, and is deleted when its owner goes away, unless it was moved
// onto its target first; one left behind by a run that was killed is removed at the next start. A partial
// copy is the file a copy writes into its destination's folder: it has no name at all where the file system
// allows that, else the temporary name without a suffix, which the listings of the project folders skip and
// the next start removes when the copy was cut short.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

class TempFile {
public:
    // Creates the file in `folder`. Make it the target's folder: the final rename cannot cross file
    // systems.
    static Result<TempFile> create_in(const std::filesystem::path& folder, std::string_view suffix);

    // Creates a partial copy in `folder`, readable and writable: an unnamed file when the file system
    // has them, else a named one that stays locked while it is open, so that no other run takes it for
    // a left-over.
    static Result<TempFile> create_partial_in(const std::filesystem::path& folder);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Empty for an unnamed file, and once the file was moved onto its target.
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    bool is_unnamed() const { return unnamed_; }

    Status write_all(std::string_view data);

    // Gives an unnamed file the name `target` by a hard link, which fails with EEXIST when the name is
    // taken. Returns 0 or the system's error number.
    int link_unnamed(const std::filesystem::path& target) const;

    // Flushes the file, renames it onto `target` (replacing what stands there: a link or a FIFO at the
    // name is replaced, never written through), closes it and flushes the target's folder, so that the new
    // name lasts before anything it makes needless is removed. On failure the error is the system's
    // description alone; a file that was not renamed is still deleted when its owner goes away.
    Status persist(const std::filesystem::path& target);

    // Flushes the contents to disk; the file stays open, and locked.
    Status sync();
    // The file is no longer deleted with its owner: it was moved onto its target by other means.
    void keep() { path_.clear(); }

private:
    TempFile(UniqueFd fd, std::filesystem::path path, bool unnamed)
        : fd_(std::move(fd)), path_(std::move(path)), unnamed_(unnamed) {}
    void discard() noexcept;

    UniqueFd fd_;
    std::filesystem::path path_;  // empty when unnamed or once moved onto its target
    bool unnamed_ = false;
};

// Whether the last component of `path` is the name of a named partial copy: ".lumo-", six letters or
// digits and ".lumo-part", nothing else; or one of an earlier version: ".tmp", six letters or digits and
// ".lumo-partial-copy", nothing else.
bool is_partial_copy_name(const std::filesystem::path& path);

// Whether the last component of `path` is the name of a temporary file: ".lumo-", six letters or digits,
// any suffix, then ".lumo-part".
bool is_temp_file_name(const std::filesystem::path& path);

// Removes, in `folder` itself (not below), the temporary files that no running owner holds open: the
// left-overs of a run that was killed before it placed them. Only for the program's own folders, where
// every such name is ours. Nothing else is touched; what is no regular file, or cannot be removed, is
// left as it is.
void remove_left_over_temp_files(const std::filesystem::path& folder);

// Removes, below `folder`, the named partial copies that no running copy holds: the left-overs of a run
// that ended half-way through a copy. Nothing else is touched; symbolic links are not followed, and what
// cannot be read or removed is left as it is.
void remove_left_over_partial_copies(const std::filesystem::path& folder);

// What a file system may lack for placing a finished copy under its name. Only tests pretend it lacks
// something, to reach the paths that such file systems take; every run starts with nothing missing.
struct FileSystemGaps {
    bool unnamed_files = false;      // no unnamed files to write a copy into
    bool no_replace_rename = false;  // no rename that refuses an existing name
    bool hard_links = false;         // no second name for a file
    // Every move's source and destination lie on separate file systems, so that the move copies: for
    // machines where a test cannot mount a second file system.
    bool separate_file_systems = false;
};
void pretend_file_system_gaps(FileSystemGaps gaps);
FileSystemGaps pretended_file_system_gaps();

}  // namespace lumo::platform
