/*
 * Packs a device text and a creation time into a file name in front of the old name, and takes
 * each of them back out by searching for the two markers. The functions share no state, only the
 * order of the parts, so a change to the builder's layout must be matched in the three readers.
 * The readers stop at the first "TIMESTAMP" they meet, so a device text must not contain that
 * word.
 */
#include "data/processed_name.hpp"

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace lumo {

namespace {

constexpr std::string_view MISSING_STEM = "undefined";
constexpr std::string_view MISSING_EXTENSION = ".file";

}  // namespace

std::string processed_file_name(std::string_view device_text, std::uint64_t creation_ms,
                                const std::filesystem::path& file) {
    const std::filesystem::path name = file.filename();
    const std::string stem = name.has_stem() ? to_utf8_lossy(name.stem().native()) : std::string(MISSING_STEM);
    // path::extension() keeps the dot; the name carries it once, between stem and extension.
    const std::string extension =
        name.has_extension() ? to_utf8_lossy(name.extension().native().substr(1)) : std::string(MISSING_EXTENSION);
    std::string out;
    out.append(DEVICE_ID_MARKER).append(device_text).append(TIMESTAMP_MARKER);
    out.append(std::to_string(creation_ms)).append("-").append(stem).append(".").append(extension);
    return out;
}

std::optional<std::string> device_text_from_stem(std::string_view stem) {
    if (!is_valid_utf8(stem)) return std::nullopt;
    const std::size_t device = stem.find(DEVICE_ID_MARKER);
    if (device == std::string_view::npos) return std::nullopt;
    const std::size_t begin = device + DEVICE_ID_MARKER.size();
    // Searching from `begin` skips a "TIMESTAMP" that stands before the device marker.
    const std::size_t timestamp = stem.find(TIMESTAMP_MARKER, begin);
    if (timestamp == std::string_view::npos) return std::nullopt;
    return std::string(trim_whitespace(stem.substr(begin, timestamp - begin)));
}

std::optional<std::uint64_t> creation_time_from_stem(std::string_view stem) {
    if (!is_valid_utf8(stem)) return std::nullopt;
    const std::size_t timestamp = stem.find(TIMESTAMP_MARKER);
    if (timestamp == std::string_view::npos) return std::nullopt;
    std::string_view rest = stem.substr(timestamp + TIMESTAMP_MARKER.size());
    // Without a '-', find gives npos and substr takes all the rest: "TIMESTAMP1500-clip" and
    // "TIMESTAMP1500" both leave "1500" to parse.
    const auto millis = parse_decimal(rest.substr(0, rest.find('-')), UINT64_MAX);
    if (!millis) return std::nullopt;
    return *millis;
}

std::string original_file_name(std::string_view file_name) {
    const std::string name = to_utf8_lossy(file_name);
    const std::size_t timestamp = name.find(TIMESTAMP_MARKER);
    if (timestamp == std::string::npos) return name;
    // Starting after the marker passes over dashes in the device text, and later dashes stay:
    // "DEVICE_IDa-bTIMESTAMP15-my-clip.mp4" gives "my-clip.mp4".
    const std::size_t dash = name.find('-', timestamp + TIMESTAMP_MARKER.size());
    if (dash == std::string::npos) return name;
    return name.substr(dash + 1);
}

}  // namespace lumo
