#pragma once
// The folder names of the output tree's levels and the name a sorted file takes back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/save_location_options.hpp"

namespace lumo {

// No level's folder name is longer than this many bytes: names come from QR payloads, which can carry
// thousands of bytes, and file systems refuse names past 255.
inline constexpr std::size_t LEVEL_NAME_LIMIT = 200;

inline constexpr std::string_view SCENE_LEVEL_SEPARATOR = " Scene - ";
inline constexpr std::string_view TAKE_LEVEL_PREFIX = "Take ";
inline constexpr std::string_view DEVICE_LEVEL_PREFIX = "Device id - ";

// The text made safe with safe_file_name, then cut to LEVEL_NAME_LIMIT bytes without splitting a
// character (and made safe again, since the cut can leave dots at its end).
std::string level_name(std::string_view text);

// The offset as the date level writes it: sign, two-digit hours, ":", two-digit minutes, and ":" with
// two-digit seconds only when the offset has seconds ("+01:00", "-03:30", "+00:00").
std::string utc_offset_text(long offset_seconds);

// The local offset from UTC in force now, in the process's time zone, as utc_offset_text writes it.
std::string current_utc_offset_text();

// The reading base + corrected on the reference's clock, in whole milliseconds (the fraction floored):
// none when corrected is not finite, or the sum is negative or not below the largest unsigned 64-bit
// value. Corrected times before the base are negative and still give their own instant.
std::optional<std::uint64_t> reference_milliseconds(double corrected, std::uint64_t base);

// The date level: the local date of the instant, a blank and the offset text, made safe (so "+01:00"
// reads "+01_00"). None when the instant has no local date.
std::optional<std::string> date_level(std::uint64_t milliseconds, std::string_view offset_text);

// "002 Scene - Kitchen": the counter with at least three digits, then the safe scene name.
std::string scene_level(std::int32_t counter, std::string_view scene_name);

// "Take 3".
std::string take_level(std::uint32_t take_number);

// "Device id - " and the safe device name.
std::string device_level(std::string_view device_name);

// The levels of the output tree, in the order the tree nests them.
enum class OutputLevel { production, date, media_type, scene, take, device };

// The levels the sort makes under these options, in nesting order. The production level is always made;
// each other level only while its option is on. The date, scene and take levels can still be absent for
// a file: without a date for it, or without the settings that enable them.
std::vector<OutputLevel> output_levels(const SaveLocationOptions& options);

// The name a processed file takes back in the output tree: what follows the first "-" after the first
// "TIMESTAMP"; the whole name when a marker is missing or that part would be no usable name (empty,
// "." or "..").
std::filesystem::path sorted_file_name(const std::filesystem::path& processed_file);

}  // namespace lumo
