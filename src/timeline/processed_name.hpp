#pragma once
// The name a processed file carries in the unsorted folder: "DEVICE_ID", the device text, "TIMESTAMP",
// the creation time in milliseconds, "-", the old stem, "." and the old extension. The one builder and
// the readers of that name live here, so that they cannot drift apart.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lumo {

inline constexpr std::string_view DEVICE_ID_MARKER = "DEVICE_ID";
inline constexpr std::string_view TIMESTAMP_MARKER = "TIMESTAMP";

// The processed name of `file` (only its file name counts): a missing stem reads "undefined", a missing
// extension ".file"; stem and extension have invalid UTF-8 replaced.
std::string processed_file_name(std::string_view device_text, std::uint64_t creation_ms,
                                 const std::filesystem::path& file);

// The longest file name, in bytes, that the file systems we move into allow.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
inline constexpr std::string_view NAME_TOO_LONG_ERROR =
    "the processed name would be longer than the file system allows: ";

// The processed name within `max_bytes`: where the whole name is longer, the old stem is cut from its end
// (at a character boundary) as far as needed, so that the file can still move and the sort gives back a
// recognisable name; the markers, the device text, the time and the extension are never cut. Fails with
// NAME_TOO_LONG_ERROR and the whole name when not even one character of the stem fits.
Result<std::string> fitted_processed_file_name(std::string_view device_text, std::uint64_t creation_ms,
                                               const std::filesystem::path& file,
                                               std::size_t max_bytes = MAX_FILE_NAME_BYTES);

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
