#pragma once
// The kind of a media file ("video", "image"), asked of a one-shot ExifTool for the output tree.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumo {

// The result when ExifTool cannot be started at all.
inline constexpr std::string_view UNIDENTIFIED_FILE_TYPE = "unidentified file type";

// Runs "exiftool -S -s3 -p ${mimetype;s/\/.*//} -fast <path>" once, as a child of its own, and returns
// its standard output (invalid UTF-8 replaced, trimmed): the part of the MIME type before the '/'. Empty
// when ExifTool prints nothing; its exit status and error output do not matter.
std::string read_media_type(const std::filesystem::path& path);

}  // namespace lumo
