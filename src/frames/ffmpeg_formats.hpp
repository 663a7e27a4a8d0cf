#pragma once
// The set of container formats FFmpeg can read, and which FFmpeg the program runs.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lumo {

// Names of the container formats FFmpeg reports, in ascending byte order.
using FormatSet = std::set<std::string>;

// The FFmpeg that the format query and the frame extraction run: "ffmpeg.exe" next to the running
// program when that path exists (whatever kind of object it is), else the bare name "ffmpeg".
std::filesystem::path ffmpeg_program();
// The same rule for a program whose folder is `own_folder` (empty: the folder is unknown).
std::filesystem::path ffmpeg_program(const std::filesystem::path& own_folder);

// The format query of one FFmpeg program, run at most once however many threads ask.
class FfmpegFormatQuery {
public:
    explicit FfmpegFormatQuery(std::filesystem::path program) : program_(std::move(program)) {}
    FfmpegFormatQuery(const FfmpegFormatQuery&) = delete;
    FfmpegFormatQuery& operator=(const FfmpegFormatQuery&) = delete;

    // The outcome of the one run: built at the first call, the same stored outcome afterwards.
    const Result<FormatSet>& formats();

private:
    std::filesystem::path program_;
    std::once_flag once_;
    std::optional<Result<FormatSet>> outcome_;
};

// The format set of the FFmpeg of this run, built at the first call; concurrent first callers wait
// for that one build. When FFmpeg cannot be run, this and every later call fail with
// "Failed to run FFmpeg" (the system's error as cause) without trying again.
const Result<FormatSet>& ffmpeg_formats();

// The format names in the output of "ffmpeg -hide_banner -formats": standard output, then standard
// error, each decoded as UTF-8 with invalid bytes replaced.
FormatSet parse_ffmpeg_formats(std::string_view standard_output, std::string_view standard_error);

}  // namespace lumo
