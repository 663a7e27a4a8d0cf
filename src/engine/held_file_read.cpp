/*
 * Finds a held value's file from its key, then reads it whole or moves it aside within its folder.
 * Errors go back to the caller; a missing file is an empty result only when reading.
 */
#include "engine/held_file_read.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/aside_name.hpp"
#include "engine/val_hold.hpp"
#include "platform/regular_file.hpp"
#include "platform/safe_move.hpp"
#include "platform/unique_fd.hpp"

namespace lumo {

namespace fs = std::filesystem;

Result<std::optional<std::string>> read_held_file_text(std::string_view key) {
    auto file = held_value_file(key);
    if (!file) return fail(std::move(file.error()));
    struct stat named {};
    // lstat does not follow links, so a dangling link counts as present and goes on to the open.
    // Any lstat error but ENOENT also falls through, leaving the open to report it.
    if (::lstat(file->c_str(), &named) != 0 && errno == ENOENT) return std::optional<std::string>();
    // Whatever else stands at the name (a link, a FIFO, a device) is refused, never read or waited on.
    auto fd = platform::open_regular_file(*file);
    if (!fd) return fail(fd.error().context("cannot open " + file->string()));
    auto text = platform::read_to_end(fd->get());
    if (!text) return fail(text.error().context("cannot read " + file->string()));
    return std::optional<std::string>(std::move(*text));
}

Result<fs::path> set_aside_held_file(std::string_view key, std::chrono::system_clock::time_point now) {
    auto file = held_value_file(key);
    if (!file) return fail(std::move(file.error()));
    const fs::path aside = unreadable_name(file->filename().string(), now);
    return platform::move_to_free_name(*file, file->parent_path(), aside);
}

}  // namespace lumo
