/*
 * Builds the name a processed file carries and reads its pieces back by searching for the same
 * markers. Both builders start from processed_name_parts, which keeps the old stem apart from the
 * text around it, so that the fitted form can shorten the stem alone. The readers depend on the
 * order in which the head is put together: device marker, device text, time marker, time, dash.
 */
#include "timeline/processed_name.hpp"

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace lumo {

namespace {

constexpr std::string_view MISSING_STEM = "undefined";
constexpr std::string_view MISSING_EXTENSION = ".file";

// The pieces of a processed name around and including the old stem.
struct NameParts {
    std::string head;  // "DEVICE_ID", device text, "TIMESTAMP", time, "-"
    std::string stem;
    std::string tail;  // ".", extension
};

NameParts processed_name_parts(std::string_view device_text, std::uint64_t creation_ms,
                               const std::filesystem::path& file) {
    const std::filesystem::path name = file.filename();
    NameParts parts;
    // A path that ends in a separator has an empty file name and so no stem. A name such as
    // ".profile" is all stem and has no extension.
    parts.stem = name.has_stem() ? to_utf8_lossy(name.stem().native()) : std::string(MISSING_STEM);
    // path::extension() keeps the dot; the name carries it once, between stem and extension.
    const std::string extension =
        name.has_extension() ? to_utf8_lossy(name.extension().native().substr(1)) : std::string(MISSING_EXTENSION);
    parts.head.append(DEVICE_ID_MARKER).append(device_text).append(TIMESTAMP_MARKER);
    // Device text "7", time 1500 and "clip.mp4" give "DEVICE_ID7TIMESTAMP1500-clip.mp4".
    parts.head.append(std::to_string(creation_ms)).append("-");
    parts.tail.append(".").append(extension);
    return parts;
}

// The length of the longest run of whole characters at the start of `text` that fits in `limit` bytes.
std::size_t whole_characters_within(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const auto decoded = decode_utf8_at(text, end);
        const std::size_t length = decoded ? decoded->length : 1;
        if (end + length > limit) break;
        end += length;
    }
    return end;
}

}  // namespace

std::string processed_file_name(std::string_view device_text, std::uint64_t creation_ms,
                                const std::filesystem::path& file) {
    const NameParts parts = processed_name_parts(device_text, creation_ms, file);
    return parts.head + parts.stem + parts.tail;
}

Result<std::string> fitted_processed_file_name(std::string_view device_text, std::uint64_t creation_ms,
                                               const std::filesystem::path& file, std::size_t max_bytes) {
    NameParts parts = processed_name_parts(device_text, creation_ms, file);
    const std::size_t fixed = parts.head.size() + parts.tail.size();
    if (fixed + parts.stem.size() <= max_bytes) return parts.head + parts.stem + parts.tail;
    // In that example the head has 24 bytes and the tail 4, so a limit of 255 leaves 227 for the
    // stem. The comparison keeps the unsigned subtraction from wrapping when the fixed parts alone
    // pass the limit.
    const std::size_t keep = whole_characters_within(parts.stem, max_bytes > fixed ? max_bytes - fixed : 0);
    if (keep == 0) return fail(std::string(NAME_TOO_LONG_ERROR) + parts.head + parts.stem + parts.tail);
    parts.stem.resize(keep);
    return parts.head + parts.stem + parts.tail;
}

std::optional<std::string> device_text_from_stem(std::string_view stem) {
    if (!is_valid_utf8(stem)) return std::nullopt;
    const std::size_t device = stem.find(DEVICE_ID_MARKER);
    if (device == std::string_view::npos) return std::nullopt;
    const std::size_t begin = device + DEVICE_ID_MARKER.size();
    // Searched from behind the device marker, so a "TIMESTAMP" standing earlier in the stem does
    // not count.
    const std::size_t timestamp = stem.find(TIMESTAMP_MARKER, begin);
    if (timestamp == std::string_view::npos) return std::nullopt;
    return std::string(trim_whitespace(stem.substr(begin, timestamp - begin)));
}

std::optional<std::uint64_t> creation_time_from_stem(std::string_view stem) {
    if (!is_valid_utf8(stem)) return std::nullopt;
    const std::size_t timestamp = stem.find(TIMESTAMP_MARKER);
    if (timestamp == std::string_view::npos) return std::nullopt;
    std::string_view rest = stem.substr(timestamp + TIMESTAMP_MARKER.size());
    // Without a dash, find gives npos and substr takes the whole rest, so a stem that ends after
    // its digits still has a time.
    const auto millis = parse_decimal(rest.substr(0, rest.find('-')), UINT64_MAX);
    if (!millis) return std::nullopt;
    return *millis;
}

std::string original_file_name(std::string_view file_name) {
    const std::string name = to_utf8_lossy(file_name);
    const std::size_t timestamp = name.find(TIMESTAMP_MARKER);
    if (timestamp == std::string::npos) return name;
    const std::size_t dash = name.find('-', timestamp + TIMESTAMP_MARKER.size());
    if (dash == std::string::npos) return name;
    // Only the first dash after the marker separates: "TIMESTAMP1500-a-b.mp4" gives back
    // "a-b.mp4".
    return name.substr(dash + 1);
}

}  // namespace lumo
