#include "pipeline/process_files.hpp"

#include <fcntl.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "base/decimal.hpp"
#include "base/fatal.hpp"
#include "base/text.hpp"
#include "exiftool/file_metadata.hpp"
#include "frames/one_file_reads.hpp"
#include "platform/unique_fd.hpp"
#include "qr/payload.hpp"
#include "qr/qr_codes.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> SETTINGS_TEXT_EXTENSIONS = {"txt", "csv"};
constexpr char SIZE_SEPARATOR = 'x';

struct ExtensionFormat {
    std::string_view extension;
    std::string_view format;
};
// Camcorders and other cameras write video under extensions that are not FFmpeg format names (AVCHD's
// mts, Matroska's mkv, ...). Each counts as video only where FFmpeg reports the format it stands for.
constexpr std::array<ExtensionFormat, 11> VIDEO_EXTENSION_FORMATS = {{
    {"mts", "mpegts"},
    {"m2ts", "mpegts"},
    {"ts", "mpegts"},
    {"mkv", "matroska"},
    {"mpg", "mpeg"},
    {"mpeg", "mpeg"},
    {"wmv", "asf"},
    {"m4v", "mov"},
    {"3gp", "mov"},
    {"webm", "webm"},
    {"webm", "matroska"},
}};

constexpr const char* INPUT_OPTION = "-i";
constexpr const char* DURATION_OPTION = "-t";
constexpr const char* DURATION_SECONDS = "45";
constexpr const char* FILTER_OPTION = "-vf";
constexpr const char* FRAME_FILTER = "fps=10,scale=1080:-1";
constexpr const char* FORMAT_OPTION = "-f";
constexpr const char* RAW_VIDEO_FORMAT = "rawvideo";
constexpr const char* PIXEL_FORMAT_OPTION = "-pix_fmt";
constexpr const char* GREY_PIXEL_FORMAT = "gray";
constexpr const char* STANDARD_OUTPUT_TARGET = "pipe:1";

constexpr const char* QUIET_OPTION = "-quiet";
constexpr const char* SAMPLE_OPTION = "-sample";
constexpr const char* STILL_BOUNDS = "1024x1024>";
constexpr const char* COLORSPACE_OPTION = "-colorspace";
constexpr const char* GREY_COLORSPACE = "Gray";
constexpr const char* DEPTH_OPTION = "-depth";
constexpr const char* EIGHT_BITS = "8";
constexpr const char* WRITE_OPTION = "-write";
constexpr const char* DESCRIPTION_TO_STANDARD_ERROR = "info:fd:2";
constexpr const char* GREY_PIXELS_TO_STANDARD_OUTPUT = "gray:-";

constexpr const char* NOT_UTF8_TEXT = "stream did not contain valid UTF-8";
constexpr const char* CURRENT_FOLDER_UNKNOWN = "the current folder cannot be read: ";

// Frames read ahead of the decoding, per video: enough to keep every thread busy, few enough that a
// handful of videos at once hold only some tens of megabytes of frames.
constexpr std::size_t FRAMES_IN_FLIGHT = 16;
// Frames a video's reader may hold that no decoding has taken yet. Without them FFmpeg would stop on a
// full pipe each time every thread is searching a frame, instead of decoding the video meanwhile.
constexpr std::size_t FRAMES_READ_AHEAD = 8;

// A still has one frame, at the start of the file.
constexpr float STILL_FRAME_TIME = 0.0f;

bool is_size_token(std::string_view piece) {
    bool has_separator = false;
    for (std::size_t i = 0; i < piece.size();) {
        const auto decoded = decode_utf8_at(piece, i);
        if (!decoded) return false;
        if (decoded->value == static_cast<char32_t>(SIZE_SEPARATOR)) {
            has_separator = true;
        } else if (!is_unicode_numeric(decoded->value)) {
            return false;
        }
        i += decoded->length;
    }
    return has_separator;
}

// Hands frames from the thread that reads a video to the ones that decode it, holding a few at most.
class FrameQueue {
public:
    FrameQueue(std::size_t capacity, std::size_t spare_capacity) : capacity_(capacity), spare_capacity_(spare_capacity) {}

    // Waits for room; false once the decoding has gone, so the reader stops.
    bool push(VideoFrame frame) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return frames_.size() < capacity_ || closed_; });
        if (closed_) return false;
        frames_.push_back(std::move(frame));
        changed_.notify_all();
        return true;
    }

    // The next frame; none once the reader has ended and every frame is taken.
    std::optional<VideoFrame> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !frames_.empty() || ended_; });
        if (frames_.empty()) return std::nullopt;
        VideoFrame frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return frame;
    }

    // The memory of a frame done with, kept for a next frame: as many as can be in use at once, so that
    // none is freed only to be asked for again.
    void give_back(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        if (spare_.size() < spare_capacity_) spare_.push_back(std::move(bytes));
    }

    // Memory for the next frame: one given back, or none.
    std::vector<std::uint8_t> take_spare() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        std::vector<std::uint8_t> bytes = std::move(spare_.back());
        spare_.pop_back();
        return bytes;
    }

    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<VideoFrame> frames_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t capacity_;
    std::size_t spare_capacity_;
    bool ended_ = false;
    bool closed_ = false;
};

// Reads a video's frames on a thread of its own into a queue, for as long as the object lives.
class FrameReader {
public:
    // Frames in use at once: those being decoded, those read ahead, and the one being read.
    explicit FrameReader(FfmpegFrames& stream) : queue_(FRAMES_READ_AHEAD, FRAMES_IN_FLIGHT + FRAMES_READ_AHEAD + 1) {
        try {
            thread_ = std::thread([this, &stream] {
                run_guarded([&] {
                    while (auto frame = stream.next_frame(queue_.take_spare())) {
                        if (!queue_.push(std::move(*frame))) break;
                    }
                });
                queue_.end();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the frames are read as they are decoded.
            direct_ = &stream;
        }
    }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    ~FrameReader() {
        queue_.close();
        if (thread_.joinable()) thread_.join();
    }

    std::optional<VideoFrame> next() { return direct_ ? direct_->next_frame(queue_.take_spare()) : queue_.pop(); }

    // A frame's memory, fresh from the system for every frame, would cost its page faults and its
    // clearing each time: a decoded frame's memory is read into again.
    void give_back(VideoFrame& frame) { queue_.give_back(std::move(frame.bytes)); }

private:
    FrameQueue queue_;
    FfmpegFrames* direct_ = nullptr;
    std::thread thread_;
};

}  // namespace

bool is_settings_text(std::string_view extension) {
    return std::find(SETTINGS_TEXT_EXTENSIONS.begin(), SETTINGS_TEXT_EXTENSIONS.end(), extension) !=
           SETTINGS_TEXT_EXTENSIONS.end();
}

FileKind file_kind(std::string_view extension, const FormatSet& ffmpeg_formats) {
    if (is_settings_text(extension)) return FileKind::SettingsText;
    const std::string lower = to_lower_unicode(extension);
    if (ffmpeg_formats.contains(lower)) return FileKind::Video;
    for (const ExtensionFormat& known : VIDEO_EXTENSION_FORMATS) {
        if (known.extension == lower && ffmpeg_formats.contains(std::string(known.format)))
            return FileKind::Video;
    }
    return FileKind::Still;
}

std::optional<std::string> find_size_token(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Pieces end at any Unicode whitespace.
        std::size_t start = i;
        while (start < text.size()) {
            const auto decoded = decode_utf8_at(text, start);
            if (!decoded || !is_unicode_whitespace(decoded->value)) break;
            start += decoded->length;
        }
        std::size_t end = start;
        while (end < text.size()) {
            const auto decoded = decode_utf8_at(text, end);
            if (decoded && is_unicode_whitespace(decoded->value)) break;
            end += decoded ? decoded->length : 1;
        }
        if (end > start && is_size_token(text.substr(start, end - start)))
            return std::string(text.substr(start, end - start));
        i = end;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> parse_size_token(std::string_view token) {
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = token.find(SIZE_SEPARATOR, start);
        const std::string_view piece = token.substr(start, end == std::string_view::npos ? end : end - start);
        if (auto number = parse_decimal_as<std::uint32_t>(piece)) numbers.push_back(*number);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return numbers;
}

std::optional<std::string> description_size_token(std::string_view description, std::string_view path_text) {
    const std::size_t at = path_text.empty() ? std::string_view::npos : description.find(path_text);
    if (at == std::string_view::npos) return find_size_token(description);
    return find_size_token(description.substr(at + path_text.size()));
}

std::vector<std::string> ffmpeg_frame_arguments(const std::string& path_text) {
    return {INPUT_OPTION,     path_text,        DURATION_OPTION,     DURATION_SECONDS,
            FILTER_OPTION,    FRAME_FILTER,     FORMAT_OPTION,       RAW_VIDEO_FORMAT,
            PIXEL_FORMAT_OPTION, GREY_PIXEL_FORMAT, STANDARD_OUTPUT_TARGET};
}

std::vector<std::string> magick_frame_arguments(const std::string& path_text) {
    return {path_text,       QUIET_OPTION, SAMPLE_OPTION, STILL_BOUNDS,
            COLORSPACE_OPTION, GREY_COLORSPACE, DEPTH_OPTION, EIGHT_BITS,
            WRITE_OPTION,    DESCRIPTION_TO_STANDARD_ERROR, GREY_PIXELS_TO_STANDARD_OUTPUT};
}

void scan_video_frames(FfmpegFrames& stream, std::vector<DataEntry>& entries, const DeviceId& camera,
                       std::uint64_t creation_ms) {
    struct FrameWork {
        std::optional<VideoFrame> frame;
        std::vector<DataEntry> facts;
    };
    // Reading is one stage in order, decoding runs on as many threads as are free, and the facts are
    // appended in frame order again.
    // Isolated, so that a thread waiting here for the last frames does not pick up another file meanwhile.
    FrameReader reader(stream);
    tbb::this_task_arena::isolate([&] {
    tbb::parallel_pipeline(
        FRAMES_IN_FLIGHT,
        tbb::make_filter<void, std::shared_ptr<FrameWork>>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& control) -> std::shared_ptr<FrameWork> {
                auto work = std::make_shared<FrameWork>();
                work->frame = reader.next();
                if (!work->frame) control.stop();
                return work;
            }) &
            tbb::make_filter<std::shared_ptr<FrameWork>, std::shared_ptr<FrameWork>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<FrameWork> work) {
                    const VideoFrame& frame = *work->frame;
                    decode_frame_codes(frame.bytes, frame.width, frame.height, work->facts, camera, creation_ms,
                                       frame.time_s);
                    reader.give_back(*work->frame);  // before the facts are merged
                    work->frame.reset();
                    return work;
                }) &
            tbb::make_filter<std::shared_ptr<FrameWork>, void>(
                tbb::filter_mode::serial_in_order, [&](std::shared_ptr<FrameWork> work) {
                    entries.insert(entries.end(), std::make_move_iterator(work->facts.begin()),
                                   std::make_move_iterator(work->facts.end()));
                }));
    });
}

Result<fs::path> absolute_for_tools(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return fail(CURRENT_FOLDER_UNKNOWN + error.message());
    return absolute;
}

Status read_video_facts(const fs::path& ffmpeg, const fs::path& path, std::vector<DataEntry>& entries,
                        const DeviceId& camera, std::uint64_t creation_ms) {
    auto absolute = absolute_for_tools(path);
    if (!absolute) return fail(absolute.error());
    if (!is_valid_utf8(absolute->native())) return fail(VIDEO_PATH_NOT_UTF8_ERROR);
    auto stream = FfmpegFrames::start(ffmpeg, ffmpeg_frame_arguments(absolute->native()));
    if (!stream) return fail(stream.error());
    scan_video_frames(**stream, entries, camera, creation_ms);
    if (auto refused = (*stream)->refused_format()) return fail(refused_format_error(*refused));
    return {};
}

Status read_still_facts(platform::ProcessRequest command, const fs::path& path, std::vector<DataEntry>& entries,
                        const DeviceId& camera, std::uint64_t creation_ms) {
    auto absolute = absolute_for_tools(path);
    if (!absolute) return fail(absolute.error());
    if (!is_valid_utf8(absolute->native())) return fail(STILL_PATH_NOT_UTF8_ERROR);
    const std::string& path_text = absolute->native();
    std::vector<std::string> arguments = magick_frame_arguments(path_text);
    command.args.insert(command.args.end(), arguments.begin(), arguments.end());
    command.stdin_mode = platform::StreamMode::Discard;
    command.stdout_mode = platform::StreamMode::Piped;
    command.stderr_mode = platform::StreamMode::Piped;
    if (auto confined = confine_imagemagick(command); !confined) return confined;
    // The exit status says nothing we need: a picture it could not read has no description to size.
    auto output = platform::run_and_wait(command);
    if (!output) return fail(output.error());
    const std::string errors = to_utf8_lossy(output->err);
    const auto token = description_size_token(errors, path_text);
    const std::vector<std::uint32_t> size = token ? parse_size_token(*token) : std::vector<std::uint32_t>{};
    if (size.size() != 2) {
        // Unreadable is no failure; content in a format that would reach outside the file is.
        if (auto refused = imagemagick_refused_format(errors, path_text))
            return fail(refused_format_error(*refused));
        return {};
    }
    const std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(output->out.data()),
                                               output->out.size());
    decode_frame_codes(pixels, size[0], size[1], entries, camera, creation_ms, STILL_FRAME_TIME);
    return {};
}

Result<std::vector<DataEntry>> read_settings_text(const fs::path& path) {
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail(errno_text(errno));
    auto text = platform::read_to_end(file.get());
    if (!text) return fail(text.error());
    if (!is_valid_utf8(*text)) return fail(NOT_UTF8_TEXT);
    return parse_payload(*text, std::nullopt);
}

namespace {

// Raises the position by one when the reading of a file ends, however it ends.
class CountWhenDone {
public:
    explicit CountWhenDone(TaskProgress& progress) : progress_(progress) {}
    CountWhenDone(const CountWhenDone&) = delete;
    CountWhenDone& operator=(const CountWhenDone&) = delete;
    ~CountWhenDone() { progress_.increment(); }

private:
    TaskProgress& progress_;
};

// The frames of a media file, by its kind.
Status read_frame_facts(const fs::path& path, std::string_view extension, const PoolHandle& pool,
                        std::vector<DataEntry>& entries, const DeviceId& camera, std::uint64_t creation_ms) {
    const Result<FormatSet>& formats = ffmpeg_formats();
    if (!formats) return fail(formats.error());
    if (file_kind(extension, *formats) == FileKind::Video) {
        return read_video_facts(ffmpeg_program(), path, entries, camera, creation_ms);
    }
    platform::ProcessRequest command = magick_command(pool);
    Status read = read_still_facts(command, path, entries, camera, creation_ms);
    release_command(pool, std::move(command));
    return read;
}

}  // namespace

Result<MediaOrigin> read_media_origin(const fs::path& path, ExifToolProcess& process) {
    auto creation_ms = read_creation_time(path, process);
    if (!creation_ms) return fail(creation_ms.error());
    auto device = read_device_id(path, process);
    if (!device) return fail(device.error());
    return MediaOrigin{*creation_ms, std::move(*device)};
}

Result<std::vector<DataEntry>> process_file(const fs::path& path, TaskProgress progress, PoolHandle pool,
                                            std::optional<MediaOrigin>* origin) {
    if (path.filename().empty()) return fail(NO_FILENAME_ERROR);
    const fs::path extension_with_dot = path.extension();
    if (extension_with_dot.empty()) return fail(NO_TYPE_ERROR);
    const std::string extension = extension_with_dot.native().substr(1);
    progress.set_label(PROCESSING_LABEL + debug_quoted(path.filename().native()));
    CountWhenDone count(progress);

    if (is_settings_text(extension)) return read_settings_text(path);

    PooledExifTool exiftool(pool);
    auto read_origin = exiftool.run<MediaOrigin>(
        [&path](ExifToolProcess& process) { return read_media_origin(path, process); });
    // A file whose time cannot be read drops its process, which shuts it down.
    if (!read_origin) return fail(read_origin.error());
    exiftool.give_back();
    if (origin) *origin = *read_origin;

    std::vector<DataEntry> entries;
    if (auto read =
            read_frame_facts(path, extension, pool, entries, read_origin->device, read_origin->creation_ms);
        !read)
        return fail(read.error());
    return entries;
}

}  // namespace lumo
