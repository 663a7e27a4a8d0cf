// Text shortening, local dates and the parsing of FFmpeg's format list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "base/local_date.hpp"
#include "engine/util.hpp"
#include "frames/ffmpeg_formats.hpp"

namespace lumo {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ShortenForDisplay, KeepsThirtyCharactersAndCutsLongerTexts) {
    const std::string thirty = repeat("a", 29) + "z";
    EXPECT_EQ(shorten_for_display(thirty), thirty);
    EXPECT_EQ(shorten_for_display(""), "");

    const std::string thirty_one = "0123456789abcdefghijklmnopqrstu";
    ASSERT_EQ(thirty_one.size(), 31u);
    EXPECT_EQ(shorten_for_display(thirty_one), "...456789abcdefghijklmnopqrstu");
}

TEST(ShortenForDisplay, CountsCharactersNotBytes) {
    // Thirty two-byte characters are 60 bytes and still short enough.
    const std::string thirty_wide = repeat("\xC3\xA9", 30);
    EXPECT_EQ(shorten_for_display(thirty_wide), thirty_wide);

    // Forty two-byte characters: "..." and the last 27 whole characters.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += (i < 13 ? "\xC3\xA9" : "\xC3\xB6");
    EXPECT_EQ(shorten_for_display(forty), "..." + repeat("\xC3\xB6", 27));

    // Mixed widths (1, 3 and 4 bytes): the cut falls between two three-byte characters.
    const std::string euro = "\xE2\x82\xAC";
    const std::string camera = "\xF0\x9F\x8E\xA5";
    const std::string mixed = repeat("x", 5) + repeat(euro, 10) + repeat(camera, 20);
    EXPECT_EQ(shorten_for_display(mixed), "..." + repeat(euro, 7) + repeat(camera, 20));
}

// Sets TZ for one test and puts the old value back afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

struct DateCase {
    const char* zone;
    unsigned long long milliseconds;
    std::optional<std::string> date;
};

constexpr unsigned long long LAST_MS_OF_9999_UTC = 253402300799999ULL;

TEST(FormatDate, GivesTheLocalDateOfTheInstant) {
    const DateCase cases[] = {
        // 22:13:20 UTC on 14 November 2023, seen one and two hours east of UTC.
        {"ZONE-1", 1700000000000ULL, "14-11-2023"},
        {"ZONE-2", 1700000000000ULL, "15-11-2023"},
        {"UTC0", 0, "01-01-1970"},
        {"ZONE-5", 0, "01-01-1970"},
        {"EST5", 0, "31-12-1969"},
        {"UTC0", 999, "01-01-1970"},
        // 22:30 UTC on 1 July 2023: still 1 July in winter time, already 2 July in summer time.
        {"CET-1", 1688250600000ULL, "01-07-2023"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1688250600000ULL, "02-07-2023"},
        // The same clock hour in January, when summer time is off.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1672612200000ULL, "01-01-2023"},
        {"UTC0", LAST_MS_OF_9999_UTC, "31-12-9999"},
        // The first instant of year 10000 in UTC is still 9999 one hour west of it.
        {"ZONE1", LAST_MS_OF_9999_UTC + 1, "31-12-9999"},
    };
    for (const DateCase& c : cases) {
        const TimeZone zone(c.zone);
        EXPECT_EQ(format_date(c.milliseconds), c.date) << c.zone << " " << c.milliseconds;
    }
}

TEST(FormatDate, GivesNothingOutsideTheCalendar) {
    const TimeZone zone("UTC0");
    EXPECT_EQ(format_date(LAST_MS_OF_9999_UTC + 1), std::nullopt);
    // The largest time the sort can hand over.
    EXPECT_EQ(format_date(std::numeric_limits<unsigned long long>::max() - 1), std::nullopt);
    // Counts past what the system's time type holds, up to the largest 128-bit value.
    const unsigned __int128 huge =
        static_cast<unsigned __int128>(std::numeric_limits<long long>::max()) * 1000 + 5;
    EXPECT_EQ(format_date(huge), std::nullopt);
    EXPECT_EQ(format_date(~static_cast<unsigned __int128>(0)), std::nullopt);
}

constexpr std::string_view FORMAT_LIST =
    "File formats:\n"
    " D. = Demuxing supported\n"
    " .E = Muxing supported\n"
    " --\n"
    " DE mov,mp4,m4a,3gp,3g2,mj2 QuickTime / MOV\n"
    "  E mp4             MP4 (MPEG-4 Part 14)\n";

TEST(ParseFfmpegFormats, TakesFormatLinesAndSkipsTheLegend) {
    EXPECT_EQ(parse_ffmpeg_formats(FORMAT_LIST, ""), (FormatSet{"3g2", "3gp", "m4a", "mj2", "mov", "mp4"}));
}

TEST(ParseFfmpegFormats, LineRules) {
    struct Case {
        const char* name;
        std::string_view out;
        std::string_view err;
        FormatSet expected;
    };
    const Case cases[] = {
        {"empty pieces of a names token are dropped", " D  a,,b, text\n", "", {"a", "b"}},
        {"lower-case flags say nothing", " de avi AVI\n", "", {}},
        {"a line of one token is skipped", "DE\n", "", {}},
        {"either flag is enough", " D. matroska,webm M\n .E null N\n", "", {"matroska", "null", "webm"}},
        {"carriage returns end lines like line feeds", " DE avi AVI\r\n E  wav\r\n", "", {"avi", "wav"}},
        {"standard error is read too", "", " DE flv FLV\n", {"flv"}},
        {"the last line needs no line feed", " DE ogg", "", {"ogg"}},
        {"tabs separate tokens", "\tDE\tmxf\tMXF\n", "", {"mxf"}},
        {"the legend is skipped only with \"=\" alone", " D. =x y\n", "", {"=x"}},
        {"invalid bytes become U+FFFD",
         " DE a\xFF"
         "b c\n",
         "",
         {"a\xEF\xBF\xBD"
          "b"}},
        {"no output, no formats", "", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ffmpeg_formats(c.out, c.err), c.expected) << c.name;
}

}  // namespace
}  // namespace lumo
