/*
 * Turns the text of an EXIF date-time into a count of milliseconds. The parser strips the fraction
 * and zone, rewrites ISO-style separators to the EXIF ones and splits the rest into a date and a
 * time. The component helpers make numbers of both, and the calendar helpers turn the checked date
 * into days. Those calendar helpers check nothing themselves, so the range tests have to come
 * first. A failure at any stage ends the parse with an error.
 */
#include "exiftool/exif_datetime.hpp"

#include <charconv>
#include <type_traits>
#include <limits>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace lumo {

namespace {

constexpr std::string_view FORMAT_ERROR = "invalid EXIF datetime format: ";
constexpr std::string_view DATE_COMPONENT_ERROR = "invalid date component";
constexpr std::string_view TIME_COMPONENT_ERROR = "invalid time component";
constexpr std::string_view DATE_COUNT_ERROR = "expected 3 date components";
constexpr std::string_view TIME_COUNT_ERROR = "expected 3 time components";
constexpr std::string_view PLACEHOLDER_ERROR = "placeholder zero date: ";
constexpr std::string_view INVALID_ERROR = "ambiguous or invalid datetime: ";
// Beyond this position a '+', '-' or 'Z' starts a zone, not a date separator.
constexpr std::size_t ZONE_SEARCH_START = 10;

// Empty parts are kept, so n separators give n + 1 parts, and two spaces in a row make the
// caller's piece count fail. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A date part is a signed number: an optional '+' or '-', then digits, nothing else.
Result<std::int32_t> parse_signed(std::string_view part) {
    // from_chars takes a leading '-' but no '+', so the plus is removed first.
    if (part.starts_with('+')) part.remove_prefix(1);
    std::int32_t value{};
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        return fail("invalid digit in number");
    }
    if (ec == std::errc::result_out_of_range) return fail("number too large or too small for its field");
    // from_chars stops at the 'x' of "12x" and still reports success, so the end position must be
    // checked too.
    if (end != part.data() + part.size()) return fail("invalid digit in number");
    return value;
}

template <class Int>
Result<Int> parse_number(std::string_view part) {
    if constexpr (std::is_signed_v<Int>) {
        return parse_signed(part);
    } else {
        return parse_decimal_as<Int>(part);
    }
}

template <class Int>
Result<std::vector<Int>> parse_components(std::string_view piece, std::string_view error_text) {
    std::vector<Int> values;
    for (const auto part : split(piece, ':')) {
        auto value = parse_number<Int>(part);
        if (!value) return fail(value.error().context(std::string(error_text)));
        values.push_back(*value);
    }
    return values;
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, std::int64_t month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Counting years from March puts the leap day last, so January and February belong to the year
    // before. 1970-01-01 becomes year 1969, era 4, year_of_era 369, day_of_year 306 and day_of_era
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

Result<std::uint64_t> parse_exif_datetime(std::string_view input) {
    std::string_view cut = input.substr(0, input.find('.'));
    cut = trim_whitespace(cut);
    // The zone must go before '-' becomes ':', or "12:30:00-05:00" would split into five time
    // components. In "2024-05-01 12:30:00" the last match is at 7, so nothing is cut.
    const std::size_t zone = cut.find_last_of("+-Z");
    if (zone != std::string_view::npos && zone > ZONE_SEARCH_START) cut = trim_whitespace(cut.substr(0, zone));

    std::string text(cut);
    for (char& c : text) {
        if (c == 'T') c = ' ';
    }
    for (char& c : text) {
        if (c == '-') c = ':';
    }

    const auto pieces = split(text, ' ');
    if (pieces.size() != 2) return fail(std::string(FORMAT_ERROR) + std::string(input));
    auto date = parse_components<std::int32_t>(pieces[0], DATE_COMPONENT_ERROR);
    if (!date) return fail(date.error());
    auto time = parse_components<std::uint32_t>(pieces[1], TIME_COMPONENT_ERROR);
    if (!time) return fail(time.error());
    if (date->size() != 3) return fail(std::string(DATE_COUNT_ERROR));
    if (time->size() != 3) return fail(std::string(TIME_COUNT_ERROR));

    const std::int64_t year = (*date)[0], month = (*date)[1], day = (*date)[2];
    const std::uint32_t hours = (*time)[0], minutes = (*time)[1], seconds = (*time)[2];
    if (year < 1 || month < 1 || day < 1) return fail(std::string(PLACEHOLDER_ERROR) + std::string(input));
    // The order matters: month is known to be 1 to 12 by the time days_in_month indexes its table.
    if (month > 12 || day > days_in_month(year, month) || hours >= 24 || minutes >= 60 || seconds >= 60) {
        return fail(std::string(INVALID_ERROR) + std::string(input));
    }

    // Far-future years would overflow the signed millisecond count: they are no real recording date.
    const __int128 millis =
        (static_cast<__int128>(days_from_civil(year, month, day)) * 86400 + hours * 3600 + minutes * 60 + seconds) *
        1000;
    // Only the upper bound needs a test: year is at least 1, so a negative count stays far above
    // the int64 minimum.
    if (millis > std::numeric_limits<std::int64_t>::max()) {
        return fail(std::string(INVALID_ERROR) + std::string(input));
    }
    // One second before 1970 is -1000, handed out as 18446744073709550616.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(millis));
}

}  // namespace lumo
