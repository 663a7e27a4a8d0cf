#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "base/text.hpp"
#include "support/scoped_env.hpp"
#include "timeline/output_levels.hpp"

namespace lumo {
namespace {

TEST(LevelName, CutsLongNamesOnACharacterBoundaryAfterMakingThemSafe) {
    // A QR payload can carry a scene name of thousands of bytes; "é" is two bytes, so an odd start makes
    // the 200th byte fall inside a character.
    std::string long_name = "x";
    for (int i = 0; i < 1450; ++i) long_name += "\xC3\xA9";
    const std::string cut = level_name(long_name);
    EXPECT_EQ(cut.size(), 199u);
    EXPECT_TRUE(is_valid_utf8(cut));

    // Forbidden characters are replaced before the cut, and a cut that ends in dots is made safe again.
    const std::string dotted = level_name("a/b" + std::string(196, 'c') + std::string(10, '.'));
    EXPECT_EQ(dotted, "a_b" + std::string(196, 'c') + "_");
    EXPECT_EQ(level_name(std::string(200, 'z')), std::string(200, 'z'));
}

TEST(LevelName, LevelTexts) {
    EXPECT_EQ(scene_level(2, "Kitchen"), "002 Scene - Kitchen");
    EXPECT_EQ(scene_level(0, "scene undefined"), "000 Scene - scene undefined");
    EXPECT_EQ(scene_level(1234, "../etc"), "1234 Scene - __etc");
    EXPECT_EQ(take_level(3), "Take 3");
    EXPECT_EQ(take_level(4294967295u), "Take 4294967295");
    EXPECT_EQ(device_level("a/b\\c"), "Device id - a_b_c");
    EXPECT_EQ(device_level(".."), "Device id - _");
    // The whole level stays within the limit, prefix included.
    EXPECT_EQ(device_level(std::string(3000, 'd')).size(), LEVEL_NAME_LIMIT);
    EXPECT_EQ(scene_level(7, std::string(2900, 's')).size(), LEVEL_NAME_LIMIT);
}

TEST(UtcOffsetText, SignHoursMinutesAndSecondsOnlyWhenPresent) {
    const struct {
        long seconds;
        const char* text;
    } cases[] = {
        {0, "+00:00"}, {3600, "+01:00"}, {-12600, "-03:30"}, {20700, "+05:45"}, {3661, "+01:01:01"}, {-50400, "-14:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(utc_offset_text(c.seconds), c.text) << c.seconds;
}

TEST(ReferenceMilliseconds, SaturatesAndKeepsTimesBeforeTheBase) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        double corrected;
        std::uint64_t base;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {500.0, 1000, 1500},
        {-250.0, 1000, 750},          // before the base: its own instant, not the base
        {-0.5, 1000, 999},            // the fraction is floored
        {-1000.0, 1000, 0},
        {-1001.0, 1000, std::nullopt},  // before 1970
        {std::nan(""), 1000, std::nullopt},
        {std::numeric_limits<double>::infinity(), 0, std::nullopt},
        {-std::numeric_limits<double>::infinity(), 0, std::nullopt},
        {1.7976931348623157e308, 0, std::nullopt},
        {-1e300, max - 1, std::nullopt},
        {1.0, max - 2, max - 1},
        {2.0, max - 2, std::nullopt},  // the largest value means "no time"
    };
    for (const auto& c : cases) EXPECT_EQ(reference_milliseconds(c.corrected, c.base), c.expected) << c.corrected;
}

TEST(DateLevel, LocalDateAndOffsetMadeSafe) {
    test::ScopedEnv utc("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(date_level(1699920000000, "+01:00"), "14-11-2023 +01_00");
    EXPECT_EQ(date_level(1699919999999, current_utc_offset_text()), "13-11-2023 +00_00");
    EXPECT_EQ(date_level(std::numeric_limits<std::uint64_t>::max() - 1, "+00:00"), std::nullopt);
    {
        test::ScopedEnv kolkata("TZ", "Asia/Kolkata");
        ::tzset();
        EXPECT_EQ(current_utc_offset_text(), "+05:30");
        // 21:13 UTC on the 13th is already the 14th there.
        EXPECT_EQ(date_level(1699910000000, current_utc_offset_text()), "14-11-2023 +05_30");
    }
    ::tzset();
}

TEST(SortedFileName, TakesBackTheNameBeforeProcessing) {
    const struct {
        const char* processed;
        const char* sorted;
    } cases[] = {
        {"DEVICE_IDCanonTIMESTAMP1699920000000-clip.mp4", "clip.mp4"},
        {"clip-DEVICE_IDxTIMESTAMP5-a-b.mp4", "a-b.mp4"},
        {"holiday.jpg", "holiday.jpg"},
        {"DEVICE_IDxTIMESTAMP5.mp4", "DEVICE_IDxTIMESTAMP5.mp4"},
        {"DEVICE_IDxTIMESTAMP5-", "DEVICE_IDxTIMESTAMP5-"},  // nothing after the marker: the whole name
        {"DEVICE_IDxTIMESTAMP5-..", "DEVICE_IDxTIMESTAMP5-.."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_file_name(std::filesystem::path("/unsorted") / c.processed), c.sorted) << c.processed;
    }
}

}  // namespace
}  // namespace lumo
