#pragma once
// The name a processed file carries in the unsorted folder: "DEVICE_ID", the device text, "TIMESTAMP",
// the creation time in milliseconds, "-", the old stem, "." and the old extension. The one builder and
// the readers of that name live here, so that they cannot drift apart.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr std::string_view DEVICE_ID_MARKER = "DEVICE_ID";
inline constexpr std::string_view TIMESTAMP_MARKER = "TIMESTAMP";

// The processed name of `file` (only its file name counts): a missing stem reads "undefined", a missing
// extension ".file"; stem and extension have invalid UTF-8 replaced.
std::string processed_file_name(std::string_view device_text, std::uint64_t creation_ms,
                                 const std::filesystem::path& file);

// The device text between the first "DEVICE_ID" of a stem and the next "TIMESTAMP", trimmed; none when
// the stem is not valid UTF-8 or a marker is missing.
std::optional<std::string> device_text_from_stem(std::string_view stem);

// The creation time after the first "TIMESTAMP" of a stem, up to the next '-'; none when the stem is not
// valid UTF-8, the marker is missing or the text there is no unsigned decimal number.
std::optional<std::uint64_t> creation_time_from_stem(std::string_view stem);

// The name a processed file had before processing: what follows the first "-" after the first
// "TIMESTAMP"; the whole name when either is missing. The name is taken as text (invalid UTF-8 replaced).
std::string original_file_name(std::string_view file_name);

}  // namespace lumo
