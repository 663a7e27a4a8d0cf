#pragma once
// Names for the program's own files that could not be read and are kept for the user rather than
// deleted: the file's name, what happened, and when.
#include <chrono>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr const char* UNREADABLE_SUFFIX = ".unreadable-";

// "<file_name>.unreadable-<UTC date and time of `now`>", the time as "yyyy-mm-dd-HHMMSS".
std::string unreadable_name(std::string_view file_name, std::chrono::system_clock::time_point now);

}  // namespace lumo
