#pragma once
// Moving a file without ever replacing another: the one place where the import, the processing and
// the sort move the user's files, and where a finished copy gets its name.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

struct MoveError {
    bool destination_exists = false;  // something already stands at the destination; nothing was touched
    Error error;
    // The whole copy stands at the destination and only its source could not be removed: the file is in
    // both places, never in neither.
    bool source_left = false;
};
using MoveResult = std::expected<void, MoveError>;

// Moves `source` to `destination`, never replacing what stands there. Only a regular file is moved: a
// link, FIFO, socket or device at `source` fails with "not a regular file" and stays where it is. On one file
// system the move is a rename that refuses an existing destination (or a hard link then the source's removal
// where the file system refuses such a rename): atomic, keeping the modification time. Across file systems
// the file is copied into a partial copy beside the destination, flushed to disk, given the source's
// modification time and placed the same way; only then is the source removed. Where the file system has
// neither such a rename nor hard links, the destination is created exclusively, filled, flushed and given the
// source's time, then the source is removed. On any failure the source is where it was, and a partial
// copy is removed.
MoveResult move_without_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

// Gives a whole, flushed partial copy the name `target`, never replacing what holds it: an unnamed file
// by a hard link, a named one by a refusing rename; where the file system has neither, `target` is
// created exclusively and filled from the partial copy, which then goes with its owner. A failure's
// error is the system's reason alone.
MoveResult place_partial_copy(TempFile& partial, const std::filesystem::path& target);

// Hands every block of the file open at `from`, from where it stands to its end, to `use`, stopping at
// the first failure.
Status for_each_block(int from, const std::function<Status(std::string_view)>& use);

// Gives the copy open at `fd` the permissions (where the file system keeps them) and the access and
// modification times of `source`, then flushes it to disk.
Status finish_copy(int fd, const struct stat& source);

// The name to try after `name` has been found taken: "stem (2).ext" for the 2nd attempt, "stem (3).ext"
// for the 3rd, and so on ("stem (2)" without an extension).
std::filesystem::path numbered_name(const std::filesystem::path& name, unsigned attempt);

// What a name found taken may be.
enum class TakenName {
    another_file,            // always another file: the next numbered name is tried
    same_bytes_are_the_copy  // a file of the source's bytes is its copy, left by a move cut short
};

// Moves `source` into `folder` under `name`, or under the next free numbered name when it is taken.
// With `same_bytes_are_the_copy`, a name held by a file of the same bytes is where the source went: across
// file systems a move places its copy before it removes the source, and a program ended in between leaves
// both, so the next try removes the source instead of placing a second copy. Returns where the file went.
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& source,
                                                const std::filesystem::path& folder,
                                                const std::filesystem::path& name,
                                                TakenName taken = TakenName::another_file);

}  // namespace lumo::platform
