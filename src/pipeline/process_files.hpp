#pragma once
// Reading one new file during processing: its metadata, then the QR codes in its frames (a video's
// through FFmpeg, a still's through ImageMagick), or the settings lines of a settings text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "exiftool/command_pool.hpp"
#include "frames/ffmpeg_formats.hpp"
#include "frames/ffmpeg_frames.hpp"
#include "platform/process.hpp"
#include "timeline/data_entry.hpp"

namespace lumo {

// Labels and errors of the reading of one file.
inline constexpr const char* PROCESSING_LABEL = "processing: ";
inline constexpr const char* NO_FILENAME_ERROR = "file has no filename";
inline constexpr const char* NO_TYPE_ERROR = "file has no type";
inline constexpr const char* VIDEO_PATH_NOT_UTF8_ERROR = "path contained non utf8 chars";
inline constexpr const char* STILL_PATH_NOT_UTF8_ERROR = "failed to parse path as string";

enum class FileKind {
    SettingsText,  // extension exactly "txt" or "csv"
    Video,         // lower-cased extension is a format name FFmpeg reports, or a common extension of one
    Still,         // everything else
};

// A settings text has the extension "txt" or "csv", exactly (case matters).
bool is_settings_text(std::string_view extension);

// The kind of a file by its extension (without the dot, as the file has it).
FileKind file_kind(std::string_view extension, const FormatSet& ffmpeg_formats);

// The first whitespace-separated piece of the text that holds an "x" and otherwise only numeric
// characters (Unicode number categories); none when no piece qualifies.
std::optional<std::string> find_size_token(std::string_view text);

// The numbers between the "x" of a size token, read as unsigned 32-bit decimals (optional "+", ASCII
// digits); empty pieces and pieces that do not read are dropped.
std::vector<std::uint32_t> parse_size_token(std::string_view token);

// The size token of ImageMagick's description of the picture at `path_text`. The description starts
// with that path, which may itself hold a word like "20x30", so the token is looked for after it.
std::optional<std::string> description_size_token(std::string_view description, std::string_view path_text);

// The arguments of the frame extraction after the program, for a file given by its absolute path.
std::vector<std::string> ffmpeg_frame_arguments(const std::string& path_text);
std::vector<std::string> magick_frame_arguments(const std::string& path_text);

// When and by which camera a media file was made, as its metadata says.
struct MediaOrigin {
    std::uint64_t creation_ms = 0;
    DeviceId device;
};

// The creation time and device of a media file, read with one ExifTool process; fails when either
// cannot be read.
Result<MediaOrigin> read_media_origin(const std::filesystem::path& path, ExifToolProcess& process);

// Reads one new file: a settings text as a payload; a media file's creation time and camera through a
// pooled ExifTool (returned before any frame is read), then the codes in its frames. Every file with a
// name raises the progress position by exactly 1, whether it succeeds or fails; the label names it.
// `origin`, when given, receives the creation time and camera once they are read, even if the frames
// fail afterwards.
Result<std::vector<DataEntry>> process_file(const std::filesystem::path& path, TaskProgress progress,
                                            PoolHandle pool,
                                            std::optional<MediaOrigin>* origin = nullptr);

// Hands every frame of the stream to the QR decoder, appending the facts to `entries` in frame order,
// until the stream ends. Frames are decoded on the data-parallel pool while the next ones are read, so
// decoding keeps pace with FFmpeg.
void scan_video_frames(FfmpegFrames& stream, std::vector<DataEntry>& entries, const DeviceId& camera,
                       std::uint64_t creation_ms);

// The absolute form of a path handed to an outside program: no file name can then read as an option,
// a protocol ("pipe:", "concat:") or a coder prefix ("msl:"). None when the current folder is unknown.
Result<std::filesystem::path> absolute_for_tools(const std::filesystem::path& path);

// The facts of a video's frames: FFmpeg (`ffmpeg_program`) pulls 10 grey frames a second, 1080 wide,
// from the first 45 seconds. An error only when the path is not UTF-8, FFmpeg cannot be started, or the
// file's content is in a format that would open other files or addresses (see one_file_reads).
Status read_video_facts(const std::filesystem::path& ffmpeg, const std::filesystem::path& path,
                        std::vector<DataEntry>& entries, const DeviceId& camera, std::uint64_t creation_ms);

// The facts of a still: `command` (ImageMagick) shrinks it into 1024 x 1024, turns it grey and writes
// its description and pixels. An error only when the path is not UTF-8, the program cannot be started, or
// the file's content is in a format that would draw on other files or programs (see one_file_reads).
Status read_still_facts(platform::ProcessRequest command, const std::filesystem::path& path,
                        std::vector<DataEntry>& entries, const DeviceId& camera, std::uint64_t creation_ms);

// The facts of a settings text: its lines as a payload without a camera. An error when the file cannot
// be read or is not UTF-8.
Result<std::vector<DataEntry>> read_settings_text(const std::filesystem::path& path);

}  // namespace lumo
