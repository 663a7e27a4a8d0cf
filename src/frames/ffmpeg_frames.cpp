#include "frames/ffmpeg_frames.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "frames/one_file_reads.hpp"
#include "platform/line_reader.hpp"
#include "platform/unique_fd.hpp"

namespace lumo {

namespace {

constexpr const char* LOGLEVEL_OPTION = "-loglevel";
constexpr const char* LOGLEVEL_VALUE = "level+info";
constexpr const char* NO_OVERWRITE_OPTION = "-n";
constexpr std::array<std::string_view, 3> OVERWRITE_OPTIONS = {"-nostdin", "-y", "-n"};

constexpr int FRAME_PIPE_BYTES = 1 << 20;  // the most a process may ask for, as Linux ships

constexpr std::string_view OUTPUT_HEADING = "Output #";
constexpr std::string_view INPUT_HEADING = "Input #";
constexpr std::string_view STREAM_LINE_START = "  Stream #";
constexpr std::string_view VIDEO_MARK = ": Video: ";
constexpr std::string_view FPS_SUFFIX = " fps";

// A frame of ours is 1080 pixels wide and a few thousand high at most; anything far beyond is a log we
// misread, and must not become an allocation of gigabytes.
constexpr std::size_t MAX_FRAME_BYTES = std::size_t{1} << 28;

// FFmpeg leaves the last frames in its pipe when its reader stops; once both streams have ended it is
// about to exit, so its exit is waited for this long before it is ended by force.
constexpr std::chrono::milliseconds EXIT_GRACE{2000};

// How often the log is looked at while the output has come before its description.
constexpr int DESCRIPTION_POLL_MS = 10;

struct PixelFormatSize {
    std::string_view name;
    std::size_t numerator;  // bytes per pixel = numerator / denominator
    std::size_t denominator;
};

constexpr std::array<PixelFormatSize, 16> PIXEL_FORMAT_SIZES = {{
    {"gray", 1, 1},     {"gray8", 1, 1},    {"pal8", 1, 1},     {"gray16le", 2, 1},
    {"gray16be", 2, 1}, {"ya8", 2, 1},      {"rgb24", 3, 1},    {"bgr24", 3, 1},
    {"rgba", 4, 1},     {"bgra", 4, 1},     {"argb", 4, 1},     {"abgr", 4, 1},
    {"yuv420p", 3, 2},  {"nv12", 3, 2},     {"yuv422p", 2, 1},  {"yuv444p", 3, 1},
}};

// The parts of a description, split at the commas outside parentheses and brackets.
std::vector<std::string_view> top_level_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(trim_whitespace(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

std::optional<std::uint32_t> read_u32(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// "1080x810" at the start of a part ("1080x810 [SAR 1:1 DAR 4:3]").
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_size(std::string_view part) {
    const std::string_view token = part.substr(0, part.find(' '));
    const std::size_t x = token.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = read_u32(token.substr(0, x));
    auto height = read_u32(token.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

// "10 fps", "29.97 fps", "1k fps".
std::optional<double> read_rate(std::string_view part) {
    if (!part.ends_with(FPS_SUFFIX)) return std::nullopt;
    std::string_view number = part.substr(0, part.size() - FPS_SUFFIX.size());
    double scale = 1.0;
    if (number.ends_with('k')) {
        scale = 1000.0;
        number.remove_suffix(1);
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !(value > 0.0)) return std::nullopt;
    return value * scale;
}

// The line without the "[info] " (and any "[context @ 0x...] ") prefixes FFmpeg puts before it.
std::string_view without_prefixes(std::string_view line) {
    while (line.starts_with('[')) {
        const std::size_t end = line.find("] ");
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 2);
    }
    return line;
}

}  // namespace

std::optional<std::size_t> frame_byte_count(const OutputStreamDescription& description) {
    const auto* format = std::find_if(PIXEL_FORMAT_SIZES.begin(), PIXEL_FORMAT_SIZES.end(),
                                      [&](const PixelFormatSize& f) { return f.name == description.pixel_format; });
    if (format == PIXEL_FORMAT_SIZES.end()) return std::nullopt;
    const std::uint64_t pixels = std::uint64_t{description.width} * description.height;
    if (pixels == 0 || pixels > MAX_FRAME_BYTES) return std::nullopt;
    const std::uint64_t bytes = pixels * format->numerator / format->denominator;
    if (bytes > MAX_FRAME_BYTES) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

std::optional<OutputStreamDescription> parse_stream_line(std::string_view line) {
    if (!line.starts_with(STREAM_LINE_START)) return std::nullopt;
    const std::size_t video = line.find(VIDEO_MARK);
    if (video == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> parts = top_level_parts(line.substr(video + VIDEO_MARK.size()));
    if (parts.size() < 3) return std::nullopt;
    OutputStreamDescription description;
    description.pixel_format = std::string(trim_whitespace(parts[1].substr(0, parts[1].find('('))));
    bool sized = false;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (!sized) {
            if (auto size = read_size(parts[i])) {
                description.width = size->first;
                description.height = size->second;
                sized = true;
                continue;
            }
        }
        if (!description.rate) description.rate = read_rate(parts[i]);
    }
    if (!sized || description.pixel_format.empty()) return std::nullopt;
    return description;
}

FfmpegLogParser::FfmpegLogParser(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        const std::size_t first_break = argument.find('\n');
        if (first_break == std::string::npos) continue;
        const auto breaks = std::count(argument.begin(), argument.end(), '\n');
        // FFmpeg quotes the names it echoes: "from '<name>':".
        std::string quoted(1, '\'');
        quoted.append(argument, 0, first_break);
        echoes_.push_back(Echo{std::move(quoted), static_cast<int>(breaks)});
    }
}

void FfmpegLogParser::feed(std::string_view raw_line) {
    if (lines_to_skip_ > 0) {
        --lines_to_skip_;
        return;
    }
    for (const Echo& echo : echoes_) {
        if (raw_line.ends_with(echo.first_line)) {
            lines_to_skip_ = echo.breaks;
            return;
        }
    }
    if (description_) return;
    // A refusal comes before the input is opened; later lines may repeat what the file itself holds.
    if (!input_opened_ && !refused_format_) refused_format_ = ffmpeg_refused_format(raw_line);
    const std::string_view line = without_prefixes(raw_line);
    if (line.starts_with(INPUT_HEADING)) {
        input_opened_ = true;
        in_output_ = false;
    } else if (line.starts_with(OUTPUT_HEADING)) {
        in_output_ = true;
    } else if (in_output_) {
        description_ = parse_stream_line(line);
    }
}

// Shared between the log thread and the reader of the frames.
struct FfmpegFrames::LogState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<OutputStreamDescription> description;
    std::optional<std::string> refused_format;
    bool closed = false;
};

namespace {

// Reads the log to its end, line by line.
void read_log(const platform::UniqueFd& fd, FfmpegLogParser& parser,
              const std::function<void(const FfmpegLogParser&)>& publish) {
    platform::LineReader reader(fd.get());
    for (;;) {
        auto line = reader.read_line();
        if (!line || !*line) return;
        parser.feed(**line);
        publish(parser);
    }
}

}  // namespace

Result<std::unique_ptr<FfmpegFrames>> FfmpegFrames::start(const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments) {
    platform::ProcessRequest request;
    request.program = program.string();
    request.args = {LOGLEVEL_OPTION, LOGLEVEL_VALUE};
    const std::vector<std::string> one_file = ffmpeg_one_file_options();
    request.args.insert(request.args.end(), one_file.begin(), one_file.end());
    request.args.insert(request.args.end(), arguments.begin(), arguments.end());
    const bool overwrite_chosen = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return std::find(OVERWRITE_OPTIONS.begin(), OVERWRITE_OPTIONS.end(), a) != OVERWRITE_OPTIONS.end();
    });
    if (!overwrite_chosen) request.args.emplace_back(NO_OVERWRITE_OPTION);
    request.stdin_mode = platform::StreamMode::Piped;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Piped;
    request.no_console = true;
    auto child = platform::start_process(request);
    if (!child) return fail(child.error());

    // A pipe of the usual 64 KiB takes a tenth of a 1080-wide frame, so FFmpeg and the reader would take
    // turns a dozen times a frame; a pipe that holds a whole frame lets each write it in one go. A
    // refusal (a system limit below this) leaves the pipe as it was, which works as well, only slower.
    ::fcntl(child->stdout_pipe().get(), F_SETPIPE_SZ, FRAME_PIPE_BYTES);
    auto log = std::make_shared<LogState>();
    std::unique_ptr<FfmpegFrames> frames(new FfmpegFrames(std::move(*child), log));
    platform::UniqueFd log_fd = std::move(frames->child_.stderr_pipe());
    try {
        frames->log_thread_ = std::thread([fd = std::move(log_fd), log, parser = FfmpegLogParser(request.args)]() mutable {
            run_guarded([&] {
                read_log(fd, parser, [&](const FfmpegLogParser& p) {
                    if (!p.description()) return;
                    std::lock_guard lock(log->mutex);
                    if (!log->description) {
                        log->description = p.description();
                        log->changed.notify_all();
                    }
                });
            });
            std::lock_guard lock(log->mutex);
            log->refused_format = parser.refused_format();
            log->closed = true;
            log->changed.notify_all();
        });
    } catch (const std::system_error& error) {
        return fail(std::string("cannot start the FFmpeg log reader: ") + error.what());
    }
    return frames;
}

FfmpegFrames::FfmpegFrames(platform::Child child, std::shared_ptr<LogState> log)
    : child_(std::move(child)), log_(std::move(log)) {}

FfmpegFrames::~FfmpegFrames() {
    // Gone before the end of its output: FFmpeg is stopped, so the log ends and the thread with it.
    if (!finished_) child_.kill();
    finish();
}

void FfmpegFrames::finish() {
    if (finished_ && !log_thread_.joinable()) return;
    finished_ = true;
    child_.stdout_pipe().reset();
    if (log_thread_.joinable()) log_thread_.join();
    child_.close_stdin();
    if (!child_.wait_for(EXIT_GRACE)) {
        child_.kill();
        child_.wait();
    }
}

std::optional<std::string> FfmpegFrames::refused_format() const {
    std::lock_guard lock(log_->mutex);
    return log_->refused_format;
}

// Fills `into` from the output; false when the output ends first.
bool FfmpegFrames::read_output(std::span<std::uint8_t> into) {
    std::size_t have = 0;
    while (have < into.size()) {
        auto got = platform::read_some(child_.stdout_pipe().get(),
                                       std::span(reinterpret_cast<char*>(into.data()) + have, into.size() - have));
        if (!got || *got == 0) {
            output_ended_ = true;
            return false;
        }
        have += *got;
    }
    return true;
}

std::optional<VideoFrame> FfmpegFrames::next_frame(std::vector<std::uint8_t> buffer) {
    if (finished_) return std::nullopt;
    while (!description_) {
        std::unique_lock lock(log_->mutex);
        if (log_->description) {
            description_ = log_->description;
            break;
        }
        if (output_ended_) {
            // The output is over; the log still says what it was, or closes without a word.
            log_->changed.wait(lock, [&] { return log_->description || log_->closed; });
            if (!log_->description) {
                lock.unlock();
                finish();
                return std::nullopt;
            }
            continue;
        }
        lock.unlock();
        // Keep reading while the log has not described the output yet, so FFmpeg never waits on us; but
        // look at the log again every little while, as the output may pause until it is read.
        pollfd readable{child_.stdout_pipe().get(), POLLIN, 0};
        if (::poll(&readable, 1, DESCRIPTION_POLL_MS) <= 0) continue;
        std::array<char, 65536> buffer;
        auto got = platform::read_some(child_.stdout_pipe().get(), buffer);
        if (!got || *got == 0) {
            output_ended_ = true;
        } else {
            pending_.insert(pending_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
        }
    }
    if (!frame_bytes_) frame_bytes_ = frame_byte_count(*description_);
    if (!frame_bytes_) {
        finish();
        return std::nullopt;
    }
    const std::size_t size = *frame_bytes_;
    VideoFrame frame;
    frame.width = description_->width;
    frame.height = description_->height;
    // The frame is read straight into the given memory, which is filled only when it first grows.
    frame.bytes = std::move(buffer);
    frame.bytes.resize(size);
    std::size_t have = 0;
    if (!pending_.empty()) {
        have = std::min(size, pending_.size());
        std::copy_n(pending_.begin(), have, frame.bytes.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(have));
    }
    if (have < size && (output_ended_ || !read_output(std::span(frame.bytes).subspan(have)))) {
        finish();
        return std::nullopt;
    }
    const double rate = description_->rate.value_or(0.0);
    frame.time_s = rate > 0.0 ? static_cast<float>(static_cast<double>(frames_out_) / rate) : 0.0f;
    ++frames_out_;
    return frame;
}

}  // namespace lumo
