#pragma once
// The date-time texts that cameras write into their metadata.
#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace lumo {

// Milliseconds from 1970-01-01 00:00:00 to the wall-clock reading of an EXIF date-time, taken as UTC
// whatever zone the text names, without its fraction of a second. Dates before 1970 give a negative
// count handed out with the same bits.
Result<std::uint64_t> parse_exif_datetime(std::string_view text);

}  // namespace lumo
