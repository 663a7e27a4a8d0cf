#pragma once
// Raw frames out of a running FFmpeg: the output stream's size, pixel format and rate are learnt from
// FFmpeg's log, its standard output is cut into frames of that size, each with its time.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace lumo {

// What FFmpeg's log says about the first video stream of its first output.
struct OutputStreamDescription {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string pixel_format;
    std::optional<double> rate;  // frames per second; none when the log names no rate
    friend bool operator==(const OutputStreamDescription&, const OutputStreamDescription&) = default;
};

// The bytes of one frame in that description's pixel format; none for a format we cannot size, or a
// frame too large to be one of ours.
std::optional<std::size_t> frame_byte_count(const OutputStreamDescription& description);

// The description in one stream line of an output section ("  Stream #0:0: Video: rawvideo (...),
// gray(pc, progressive), 1080x810 [SAR 1:1 DAR 4:3], q=2-31, 69984 kb/s, 10 fps, 10 tbn"), the level
// prefix already removed; none when the line is not a video stream's or lacks a size or pixel format.
std::optional<OutputStreamDescription> parse_stream_line(std::string_view line);

// Follows FFmpeg's log line by line until it has seen the description of the first output's video
// stream. Lines that the command's own arguments produce (a file name holding line breaks, echoed in
// the input's heading) are passed over, so that a file name cannot pose as a stream description.
class FfmpegLogParser {
public:
    explicit FfmpegLogParser(const std::vector<std::string>& arguments);

    void feed(std::string_view line);
    const std::optional<OutputStreamDescription>& description() const { return description_; }
    // The input's format when FFmpeg refused to read it (see ffmpeg_one_file_options); none otherwise.
    const std::optional<std::string>& refused_format() const { return refused_format_; }

private:
    struct Echo {
        std::string first_line;  // a quote and the argument up to its first line break
        int breaks = 0;          // how many more lines it spans
    };
    std::vector<Echo> echoes_;
    int lines_to_skip_ = 0;
    bool in_output_ = false;
    bool input_opened_ = false;
    std::optional<OutputStreamDescription> description_;
    std::optional<std::string> refused_format_;
};

// One frame of the output: width x height pixels in the output's pixel format, and its time in seconds
// from the start of the output (frame number / rate).
struct VideoFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    float time_s = 0.0f;
};

// A running FFmpeg whose standard output carries raw video. The log is read on a thread of its own for
// the whole run, so FFmpeg never stalls on a full error pipe; the frames are read on the caller's thread.
// Once the stream has ended (or the object goes), FFmpeg's exit is collected: no child is left behind.
// FFmpeg reads only the one file it is given: a file whose content opens other files or addresses (a
// playlist, a list of files, a manifest) is refused, and its stream ends without a frame.
class FfmpegFrames {
public:
    // Starts `program` with "-loglevel", "level+info", the input options that keep it to one file
    // (ffmpeg_one_file_options), the arguments, and "-n" unless one of "-nostdin", "-y", "-n" is among
    // them; every stream piped, no console window.
    static Result<std::unique_ptr<FfmpegFrames>> start(const std::filesystem::path& program,
                                                       const std::vector<std::string>& arguments);

    FfmpegFrames(const FfmpegFrames&) = delete;
    FfmpegFrames& operator=(const FfmpegFrames&) = delete;
    ~FfmpegFrames();

    // The next full frame; none once the output has ended and the log is closed (a last partial frame,
    // or an output FFmpeg never described, yields nothing). `buffer` may bring the memory of a frame done
    // with, so that a frame costs no fresh allocation.
    std::optional<VideoFrame> next_frame(std::vector<std::uint8_t> buffer = {});

    // Once the stream has ended: the input's format when FFmpeg refused to read it; none otherwise.
    std::optional<std::string> refused_format() const;

private:
    struct LogState;
    FfmpegFrames(platform::Child child, std::shared_ptr<LogState> log);
    void finish();
    bool read_output(std::span<std::uint8_t> into);

    platform::Child child_;
    std::shared_ptr<LogState> log_;
    std::thread log_thread_;
    std::optional<OutputStreamDescription> description_;
    std::optional<std::size_t> frame_bytes_;
    std::vector<std::uint8_t> pending_;  // output that came before the description
    std::uint64_t frames_out_ = 0;
    bool output_ended_ = false;
    bool finished_ = false;
};

}  // namespace lumo
