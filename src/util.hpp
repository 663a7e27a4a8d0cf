#pragma once
// Small operations shared by the tasks and the side panel: text shortening, local dates and the set of
// container formats FFmpeg can read.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lumo {

// Texts longer than this many characters are cut for the side panel.
inline constexpr std::size_t DISPLAY_TEXT_LIMIT = 30;

// The text unchanged when it has at most 30 characters (code points, not bytes); otherwise "..." and
// its last 27 characters. The cut never splits a character.
std::string shorten_for_display(std::string_view text);

// Milliseconds since 1970-01-01 00:00 UTC as the local date "dd-mm-yyyy" (the process's time zone, with
// the offset its rules give for that instant). None when the local date falls outside years 1 to 9999
// or the time cannot be represented at all.
std::optional<std::string> format_date(unsigned __int128 milliseconds);

// Names of the container formats FFmpeg reports, in ascending byte order.
using FormatSet = std::set<std::string>;

// The format names in the output of "ffmpeg -hide_banner -formats": standard output, then standard
// error, each decoded as UTF-8 with invalid bytes replaced.
FormatSet parse_ffmpeg_formats(std::string_view standard_output, std::string_view standard_error);

}  // namespace lumo
