#pragma once
// A media file is data, whatever it holds: FFmpeg and ImageMagick read the one file they are given and
// nothing it names. A playlist, a list of other files, a manifest, an image sequence, a picture drawn
// from other files (SVG, MVG, MSL) or from a program is refused, and the refusal is that file's failure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace lumo {

// The input options, before FFmpeg's "-i", that keep it to the file: the file protocol alone, and only
// the demuxers of formats that hold their media within the file.
std::vector<std::string> ffmpeg_one_file_options();

// The format that a line of FFmpeg's log (as FFmpeg wrote it, with its prefixes) says was refused for the
// input; none for any other line.
std::optional<std::string> ffmpeg_refused_format(std::string_view log_line);

// Points the ImageMagick run `command` at our policy, which lets it read only formats held within one
// file and run no other program. An error when the policy cannot be written.
Status confine_imagemagick(platform::ProcessRequest& command);

// The format that ImageMagick's error output says the policy refused; none when it refused nothing. The
// file's own name, which ImageMagick repeats in its messages, is left out of the search.
std::optional<std::string> imagemagick_refused_format(std::string_view errors, std::string_view path_text);

// The failure of a file whose content is in a refused format.
Error refused_format_error(std::string_view format);

}  // namespace lumo
