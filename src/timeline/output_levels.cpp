/*
 * Builds the folder names of the output tree, lists which levels the options ask for, and gives a
 * sorted file its old name back. The free texts (date, scene and device) end in level_name, which
 * makes them safe and keeps them within the length limit. The functions share no state;
 * reference_milliseconds yields an instant that date_level can take, together with the text of an
 * offset.
 */
#include "timeline/output_levels.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "base/local_date.hpp"
#include "base/text.hpp"
#include "timeline/processed_name.hpp"
#include "timeline/safe_name.hpp"

namespace lumo {

namespace {

// The longest prefix of at most `limit` bytes that ends on a character boundary; a byte that is no
// valid UTF-8 counts as a character of its own.
std::string_view cut_on_boundary(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const auto decoded = decode_utf8_at(text, end);
        const std::size_t n = decoded ? decoded->length : 1;
        // Stops before the character that would pass the limit: with 199 bytes taken and a
        // two-byte character next, the result stays at 199, not 200.
        if (end + n > limit) break;
        end += n;
    }
    return text.substr(0, end);
}

}  // namespace

std::string level_name(std::string_view text) {
    const std::string safe = safe_file_name(text);
    if (safe.size() <= LEVEL_NAME_LIMIT) return safe;
    // A cut can only end in a dot run that safe_file_name turns into one '_', never a longer name.
    return safe_file_name(cut_on_boundary(safe, LEVEL_NAME_LIMIT));
}

std::string utc_offset_text(long offset_seconds) {
    const char sign = offset_seconds < 0 ? '-' : '+';
    // Negated as unsigned, because negating the smallest long as a signed number would overflow.
    const unsigned long magnitude =
        offset_seconds < 0 ? 0UL - static_cast<unsigned long>(offset_seconds) : static_cast<unsigned long>(offset_seconds);
    const unsigned long hours = magnitude / 3600;
    // For -12600 the magnitude gives 12600 / 60 = 210 and 210 % 60 = 30, so the text is "-03:30".
    const unsigned long minutes = magnitude / 60 % 60;
    const unsigned long seconds = magnitude % 60;
    char text[48];
    if (seconds != 0) {
        std::snprintf(text, sizeof text, "%c%02lu:%02lu:%02lu", sign, hours, minutes, seconds);
    } else {
        std::snprintf(text, sizeof text, "%c%02lu:%02lu", sign, hours, minutes);
    }
    return text;
}

std::string current_utc_offset_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return utc_offset_text(0);
    return utc_offset_text(local.tm_gmtoff);
}

std::optional<std::uint64_t> reference_milliseconds(double corrected, std::uint64_t base) {
    if (!std::isfinite(corrected)) return std::nullopt;
    // Bounds first, so the conversion to a whole number is always defined.
    constexpr double two_to_64 = 18446744073709551616.0;
    if (corrected >= two_to_64 || corrected <= -two_to_64) return std::nullopt;
    // The floor goes downwards also below zero: base 1000 with -0.5 gives 1000 - 1 = 999. Both
    // terms lie within 64 bits in size, so the 128-bit sum cannot overflow.
    const __int128 sum = static_cast<__int128>(base) + static_cast<__int128>(std::floor(corrected));
    if (sum < 0 || sum >= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) return std::nullopt;
    return static_cast<std::uint64_t>(sum);
}

std::optional<std::string> date_level(std::uint64_t milliseconds, std::string_view offset_text) {
    const auto date = format_date(milliseconds);
    if (!date) return std::nullopt;
    return level_name(*date + " " + std::string(offset_text));
}

std::string scene_level(std::int32_t counter, std::string_view scene_name) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(counter));
    // The scene name is made safe by itself first: its leading dots are no longer at an edge once
    // the counter stands before them, so level_name alone would keep them.
    return level_name(std::string(digits) + std::string(SCENE_LEVEL_SEPARATOR) + safe_file_name(scene_name));
}

std::string take_level(std::uint32_t take_number) {
    // Needs no level_name: the text is the prefix and at most ten digits.
    return std::string(TAKE_LEVEL_PREFIX) + std::to_string(take_number);
}

std::string device_level(std::string_view device_name) {
    return level_name(std::string(DEVICE_LEVEL_PREFIX) + safe_file_name(device_name));
}

std::vector<OutputLevel> output_levels(const SaveLocationOptions& options) {
    std::vector<OutputLevel> levels{OutputLevel::production};
    if (options.date) levels.push_back(OutputLevel::date);
    if (options.file_type) levels.push_back(OutputLevel::media_type);
    if (options.scene) levels.push_back(OutputLevel::scene);
    if (options.take) levels.push_back(OutputLevel::take);
    if (options.device) levels.push_back(OutputLevel::device);
    return levels;
}

std::filesystem::path sorted_file_name(const std::filesystem::path& processed_file) {
    const std::string whole = to_utf8_lossy(processed_file.filename().native());
    const std::string original = original_file_name(whole);
    // These three would name no file in the target folder, so the processed name stays.
    if (original.empty() || original == "." || original == "..") return whole;
    return original;
}

}  // namespace lumo
