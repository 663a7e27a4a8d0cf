#pragma once
// The kind of a media file ("video", "image"), as a one-shot ExifTool prints it, for the output tree.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/safe_copy.hpp"

namespace lumo {

// The result when ExifTool cannot be started at all.
inline constexpr std::string_view UNIDENTIFIED_FILE_TYPE = "unidentified file type";

// Runs "exiftool -S -s3 -p ${mimetype;s/\/.*//} -fast <path>" once, as a child of its own, and returns
// its standard output (invalid UTF-8 replaced, trimmed): the part of the MIME type before the '/'. Empty
// when ExifTool prints nothing; its exit status and error output do not matter.
std::string read_media_type(const std::filesystem::path& path);

// The media types of the files a sort may move. A one-shot ExifTool costs about a fifth of a second to
// start, one after another for a thousand files; so at the first question every file is asked at once,
// with the same arguments, through stay-open ExifTools of its own (one per thread of the data-parallel
// pool, started as a one-shot run starts, without our configuration, and shut down right after).
// An answer is used only while its file is unchanged since it was asked (a file moved away, or named
// twice, is asked again); any file without a usable answer gets read_media_type, so every answer is
// what the one-shot would print for the file at that moment. What stands there and is not a regular file
// itself (a link, a FIFO, a folder) is not asked about: ExifTool would read what a link points at, or a
// whole folder. Its type is empty.
class MediaTypes {
public:
    explicit MediaTypes(std::vector<std::filesystem::path> files);

    std::string operator()(const std::filesystem::path& file);

private:
    struct Answer {
        platform::FileStamp stamp;  // the file as it was just before it was asked about
        std::string type;
    };

    void ask_all();

    std::vector<std::filesystem::path> files_;
    bool asked_ = false;
    std::unordered_map<std::string, Answer> answers_;  // by the path's bytes
};

}  // namespace lumo
