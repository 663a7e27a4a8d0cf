#pragma once
// Opening a file only when it is a regular file itself: the one way the program opens its own files (the
// held values, their journal, its configuration files) and the files it copies or moves. What may stand
// at such a name instead (a symbolic link, a FIFO, a socket, a device) is refused with "not a regular
// file": a link is never followed to a file elsewhere, and an open never waits on a FIFO or a device.
#include <filesystem>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

inline constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";

enum class FileAccess {
    Read,    // an existing file, read from its start
    Append,  // written at its end only; created empty when nothing stands at the name
};

// The open file, or why it was refused: "not a regular file", or the system's reason (a missing file
// read, a FIFO that no one reads written).
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, FileAccess access = FileAccess::Read);

// Flushes the entries of `folder` to disk: a name given by a rename or a link, or a file's removal, lasts
// through a power cut only once its folder is flushed.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace lumo::platform
