#pragma once
// The local date of an instant, as the output tree's date level names it.
#include <optional>
#include <string>

namespace lumo {

// Milliseconds since 1970-01-01 00:00 UTC as the local date "dd-mm-yyyy" (the process's time zone, with
// the offset its rules give for that instant). None when the local date falls outside years 1 to 9999
// or the time cannot be represented at all.
std::optional<std::string> format_date(unsigned __int128 milliseconds);

}  // namespace lumo
