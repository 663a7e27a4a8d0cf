#include "util.hpp"

#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

#include "text.hpp"

namespace lumo {

namespace {

constexpr std::string_view ELLIPSIS = "...";

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// Years a four-digit "%Y" can show; outside them the date would be misread or unreadable.
constexpr int FIRST_YEAR = 1;
constexpr int LAST_YEAR = 9999;

// The legend lines at the head of FFmpeg's list carry "=" where a format line has its names.
constexpr std::string_view LEGEND_NAMES = "=";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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

}  // namespace

std::string shorten_for_display(std::string_view text) {
    std::size_t characters = 0;
    for (char byte : text) characters += starts_character(byte) ? 1 : 0;
    if (characters <= DISPLAY_TEXT_LIMIT) return std::string(text);

    // Keep the last characters that fit beside the ellipsis, cutting only at a character's first byte.
    const std::size_t keep = DISPLAY_TEXT_LIMIT - ELLIPSIS.size();
    std::size_t start = text.size();
    for (std::size_t kept = 0; kept < keep;) {
        --start;
        if (starts_character(text[start])) ++kept;
    }
    std::string out(ELLIPSIS);
    out.append(text.substr(start));
    return out;
}

std::optional<std::string> format_date(unsigned __int128 milliseconds) {
    const unsigned __int128 seconds = milliseconds / 1000;
    // The remaining milliseconds never move the date, so only whole seconds are converted; a count that
    // does not fit time_t has no local date.
    if (seconds > static_cast<unsigned __int128>(std::numeric_limits<std::time_t>::max())) return std::nullopt;
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < FIRST_YEAR || year > LAST_YEAR) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1, static_cast<int>(year));
    return std::string(text);
}

FormatSet parse_ffmpeg_formats(std::string_view standard_output, std::string_view standard_error) {
    FormatSet formats;
    add_format_lines(standard_output, formats);
    add_format_lines(standard_error, formats);
    return formats;
}

}  // namespace lumo
