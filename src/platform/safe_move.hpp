#pragma once
// Moving a file without ever replacing another: the one place where the import, the processing and
// the sort move the user's files.
#include <expected>
#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace lumo::platform {

struct MoveError {
    bool destination_exists = false;  // something already stands at the destination; nothing was touched
    Error error;
};
using MoveResult = std::expected<void, MoveError>;

// Moves `source` to `destination`, never replacing what stands there. On one file system the move is a
// rename that refuses an existing destination (or a hard link then the source's removal where the file
// system refuses such a rename): atomic, keeping the modification time. Across file systems the file is
// copied to a temporary name beside the destination, flushed to disk, given the source's modification
// time and renamed into place the same way; only then is the source removed. On any failure the source
// is where it was, and a partial copy is removed.
MoveResult move_without_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

// The name to try after `name` has been found taken: "stem (2).ext" for the 2nd attempt, "stem (3).ext"
// for the 3rd, and so on ("stem (2)" without an extension).
std::filesystem::path numbered_name(const std::filesystem::path& name, unsigned attempt);

// Moves `source` into `folder` under `name`, or under the next free numbered name when it is taken.
// Returns where the file went.
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& source,
                                                const std::filesystem::path& folder,
                                                const std::filesystem::path& name);

}  // namespace lumo::platform
