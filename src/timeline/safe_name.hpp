#pragma once
// Texts that become file or folder names, and keys that become ExifTool tag names.
#include <string>
#include <string_view>

namespace lumo {

// The one sanitiser for texts that become folder or file names (production, scene and device names,
// the identity read from tags, the UTC offset): runs of characters Windows forbids in names (and
// control characters) become one "_", a run of dots at either end becomes "_", and a reserved
// device name gets "_" appended. Works on code points, so multi-byte UTF-8 is never split.
std::string safe_file_name(std::string_view text);

// Every character that is not alphabetic or numeric (in the Unicode sense) and not '-' becomes '_'.
std::string sanitize_tag_name(std::string_view text);

}  // namespace lumo
