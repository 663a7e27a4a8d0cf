#pragma once
// Small operations shared by the tasks and the side panel: folder listing, text shortening, local dates
// and the set of container formats FFmpeg can read.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "task_progress.hpp"

namespace lumo {

// Labels that several workers show.
inline constexpr const char* OPENING_FILE_DIALOGUE_LABEL = "opening file dialogue";
inline constexpr const char* SETTING_VALUE_LABEL = "setting value";

// Every regular file below `folder`, depth first in the order the folder enumeration yields entries, each
// spelt as the folder joined with the names below it. Symbolic links are skipped whatever they point to,
// and so is anything else that is neither a folder nor a regular file (pipes, sockets, devices), which
// would block or mislead whoever reads it. Each file found sets the label to "found" and its name
// ("found" and "filename error" for a name that is not UTF-8). The first folder that cannot be opened or
// read ends the listing with the system's error.
Result<std::vector<std::filesystem::path>> list_files(const std::filesystem::path& folder,
                                                      TaskProgress& progress);

// Texts longer than this many characters are cut for the side panel.
inline constexpr std::size_t DISPLAY_TEXT_LIMIT = 30;

// The text unchanged when it has at most 30 characters (code points, not bytes); otherwise "..." and
// its last 27 characters. The cut never splits a character.
std::string shorten_for_display(std::string_view text);

// Milliseconds since 1970-01-01 00:00 UTC as the local date "dd-mm-yyyy" (the process's time zone, with
// the offset its rules give for that instant). None when the local date falls outside years 1 to 9999
// or the time cannot be represented at all.
std::optional<std::string> format_date(unsigned __int128 milliseconds);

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
