// The set of container formats FFmpeg reports, and which FFmpeg is run.
#include "frames/ffmpeg_formats.hpp"

#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// The legend lines at the head of FFmpeg's list carry "=" where a format line has its names.
constexpr std::string_view LEGEND_NAMES = "=";
constexpr const char* FFMPEG_BARE_NAME = "ffmpeg";
constexpr const char* FFMPEG_BESIDE_PROGRAM = "ffmpeg.exe";
constexpr const char* FAILED_TO_RUN_FFMPEG = "Failed to run FFmpeg";
const std::vector<std::string> FORMAT_QUERY_ARGS = {"-hide_banner", "-formats"};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A format line reads "<flags> <names> <description>"; the flags say D (demux) and/or E (mux).
void add_format_line(std::string_view line, FormatSet& formats) {
    const std::vector<std::string_view> parts = tokens(line);
    if (parts.size() < 2) return;
    const std::string_view flags = parts[0];
    const std::string_view names = parts[1];
    if (flags.find_first_of("DE") == std::string_view::npos) return;
    if (names == LEGEND_NAMES) return;
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string_view::npos) end = names.size();
        if (end > start) formats.emplace(names.substr(start, end - start));
        start = end + 1;
    }
}

void add_format_lines(std::string_view bytes, FormatSet& formats) {
    const std::string text = to_utf8_lossy(bytes);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        add_format_line(line, formats);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

// A plain child process: no console flag, input empty, both outputs captured, exit status not examined.
Result<FormatSet> run_format_query(const fs::path& program) {
    platform::ProcessRequest request;
    request.program = program.string();
    request.args = FORMAT_QUERY_ARGS;
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Piped;
    Result<platform::RunOutput> output = platform::run_and_wait(request);
    if (!output) return fail(output.error().context(FAILED_TO_RUN_FFMPEG));
    return parse_ffmpeg_formats(output->out, output->err);
}

}  // namespace

fs::path ffmpeg_program() {
    return ffmpeg_program(platform::own_folder());
}

fs::path ffmpeg_program(const fs::path& own) {
    if (own.empty()) return FFMPEG_BARE_NAME;
    fs::path beside = own / FFMPEG_BESIDE_PROGRAM;
    std::error_code error;
    // Whatever stands there counts, even a dangling link: starting it then fails, as it would on Windows.
    const fs::file_status status = fs::symlink_status(beside, error);
    if (!error && fs::exists(status)) return beside;
    return FFMPEG_BARE_NAME;
}

const Result<FormatSet>& FfmpegFormatQuery::formats() {
    std::call_once(once_, [this] { outcome_ = run_format_query(program_); });
    return *outcome_;
}

const Result<FormatSet>& ffmpeg_formats() {
    static FfmpegFormatQuery query(ffmpeg_program());
    return query.formats();
}

FormatSet parse_ffmpeg_formats(std::string_view standard_output, std::string_view standard_error) {
    FormatSet formats;
    add_format_lines(standard_output, formats);
    add_format_lines(standard_error, formats);
    return formats;
}

}  // namespace lumo
