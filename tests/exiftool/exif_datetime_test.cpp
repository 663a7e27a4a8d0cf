/*
 * Checks parse_exif_datetime against two tables, one of texts that yield milliseconds since 1970
 * and one of texts that yield an exact error message. The count is the written clock time taken as
 * if it were UTC, so zone offsets and fractions change nothing. All-zero dates get the placeholder
 * message and not the calendar one, so the zero check has to come before the calendar check.
 */
#include <gtest/gtest.h>

#include "exiftool/exif_datetime.hpp"

namespace lumo {
namespace {

constexpr std::uint64_t MAY_1_2023_123456 = 1682944496000;  // 2023-05-01 12:34:56 UTC

TEST(ParseExifDatetime, AcceptedFormsGiveTheWallClockReading) {
    struct Case {
        const char* text;
        std::uint64_t millis;
    };
    // "12:34:56+02:00" gives the same count as the text without an offset; applying the offset
    // would make it 7200000 smaller. The upper bound comes from a signed 64-bit count, at most
    // 9223372036854775807: the last row ends in 775000, and one second more would end in 776000
    // and no longer fit.
    const Case cases[] = {
        {"2023:05:01 12:34:56", MAY_1_2023_123456},
        {"2023:05:01 12:34:56+02:00", MAY_1_2023_123456},
        {"2023:05:01 12:34:56.78+02:00", MAY_1_2023_123456},
        {"2023-05-01T12:34:56Z", MAY_1_2023_123456},
        {"2023-05-01T12:34:56-05:00", MAY_1_2023_123456},
        {"  2023:05:01 12:34:56  ", MAY_1_2023_123456},
        {"2023:05:01 12:34:56.789", MAY_1_2023_123456},  // the fraction is dropped, never rounded
        {"+2023:+5:1 12:34:56", MAY_1_2023_123456},  // signs only before position 10
        {"1970:01:01 00:00:00", 0},
        {"2024:02:29 00:00:01", 1709164801000},  // leap day
        {"1969:12:31 23:59:59", static_cast<std::uint64_t>(-1000)},  // before 1970: same bits as the negative count
        {"292278994:08:17 07:12:55", 9223372036854775000ULL},  // the last second that fits the count
    };
    for (const auto& c : cases) {
        const auto result = parse_exif_datetime(c.text);
        ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error().full_report();
        EXPECT_EQ(*result, c.millis) << c.text;
    }
}

TEST(ParseExifDatetime, RejectedTextsNameTheirFault) {
    struct Case {
        const char* text;
        const char* message;
        bool has_cause;
    };
    // A cause is present where a single component fails to parse as a number, and absent where the
    // count of components or the calendar is wrong. Blanks around the text are accepted, but two
    // between date and time are a format error. 2100 is divisible by 100 and not by 400, so it has
    // no 29 February.
    const Case cases[] = {
        {"2023-05-01", "invalid EXIF datetime format: 2023-05-01", false},
        {"2023:05:01  12:34:56", "invalid EXIF datetime format: 2023:05:01  12:34:56", false},
        {"", "invalid EXIF datetime format: ", false},
        {"2023:x5:01 12:34:56", "invalid date component", true},
        {"2023::01 12:34:56", "invalid date component", true},
        {"2023:05:01 12:-4:56", "invalid time component", true},  // '-' becomes ':', an empty part
        {"9999999999:05:01 12:34:56", "invalid date component", true},  // beyond a signed 32-bit year
        {"2023:05 12:34:56", "expected 3 date components", false},
        {"2023:05:01:07 12:34:56", "expected 3 date components", false},
        {"2023:05:01 12:34", "expected 3 time components", false},
        {"0000:00:00 00:00:00", "placeholder zero date: 0000:00:00 00:00:00", false},
        {"2023:00:01 10:00:00", "placeholder zero date: 2023:00:01 10:00:00", false},
        {"2023:02:30 10:00:00", "ambiguous or invalid datetime: 2023:02:30 10:00:00", false},
        {"2023:13:01 10:00:00", "ambiguous or invalid datetime: 2023:13:01 10:00:00", false},
        {"2023:05:01 24:00:00", "ambiguous or invalid datetime: 2023:05:01 24:00:00", false},
        {"2023:05:01 12:60:00", "ambiguous or invalid datetime: 2023:05:01 12:60:00", false},
        {"2023:05:01 12:00:60", "ambiguous or invalid datetime: 2023:05:01 12:00:60", false},
        {"2100:02:29 12:00:00", "ambiguous or invalid datetime: 2100:02:29 12:00:00", false},
        // Years whose millisecond count would overflow are no date at all.
        {"292278994:08:17 07:12:56", "ambiguous or invalid datetime: 292278994:08:17 07:12:56", false},
        {"2147483647:12:31 23:59:59", "ambiguous or invalid datetime: 2147483647:12:31 23:59:59", false},
    };
    for (const auto& c : cases) {
        const auto result = parse_exif_datetime(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().message(), c.message) << c.text;
        EXPECT_EQ(!result.error().causes().empty(), c.has_cause) << c.text;
    }
}

}  // namespace
}  // namespace lumo
