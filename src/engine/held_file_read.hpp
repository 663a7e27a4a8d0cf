#pragma once
// Reading a held value's file back at start, and setting aside one that cannot be read: the file holds
// what earlier runs learnt from the user's media, so an unreadable one is kept for the user, never
// deleted and never overwritten by the next put-back.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lumo {

// The whole text of the key's file; none when there is no file.
Result<std::optional<std::string>> read_held_file_text(std::string_view key);

// Moves the key's file, in its own folder, to "<key>.json.unreadable-<UTC date and time of `now`>", or a
// numbered form of that name when it is taken. A rename: the file keeps its content and its times.
// Returns where the file is now.
Result<std::filesystem::path> set_aside_held_file(std::string_view key,
                                                  std::chrono::system_clock::time_point now);

}  // namespace lumo
