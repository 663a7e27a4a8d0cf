#include "data/qr_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/qr_frames.hpp"

namespace lumo {
namespace {

using test::Background;
using test::qr_frame;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

TEST(ClockCode, SplitsAtTheFirstDashIntoClockAndClientId) {
    struct Case {
        std::string text;
        std::optional<ClockCode> code;
    };
    const Case cases[] = {
        {"123456-4", ClockCode{123456, 4}},
        {"+12-+3", ClockCode{12, 3}},
        {"0-0", ClockCode{0, 0}},
        {"18446744073709551615-65535", ClockCode{U64_MAX, 65535}},
        {"18446744073709551616-1", std::nullopt},  // clock beyond 64 bits
        {"1-70000", std::nullopt},                 // id beyond 16 bits
        {"12-3-4", std::nullopt},                  // the id part 3-4 is not a number
        {"1000", std::nullopt},                    // no "-"
        {"-5", std::nullopt},
        {"5-", std::nullopt},
        {"1 -2", std::nullopt},
        {"1-2\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_clock_code(c.text);
        ASSERT_EQ(got.has_value(), c.code.has_value()) << c.text;
        if (c.code) {
            EXPECT_EQ(*got, *c.code) << c.text;
        }
    }
}

TEST(FrameCameraTime, AddsTheRoundedFrameOffsetToTheCreationTimeWithoutOverflow) {
    struct Case {
        float frame_time;
        std::uint64_t creation;
        std::uint64_t camera;
    };
    const Case cases[] = {
        {0.1f, 1000, 1100},
        {0.0f, 1700000000000, 1700000000000},  // a still
        {19.9f, 0, 19900},
        {0.0005f, 0, 1},  // half a millisecond rounds away from zero
        {0.0004f, 0, 0},
        {-0.5f, 10, 10},  // negative offsets become 0
        {std::nanf(""), 10, 10},
        {std::numeric_limits<float>::infinity(), 10, U64_MAX},
        {1e30f, 0, U64_MAX},
        {1.0f, U64_MAX - 500, U64_MAX},  // the sum saturates as well
        {1.0f, U64_MAX - 1000, U64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_camera_time(c.frame_time, c.creation), c.camera)
            << c.frame_time << " + " << c.creation;
    }
}

TEST(DecodeQrTexts, FindsEveryCodeInARealFrame) {
    const auto one = qr_frame(320, 240, {{"1000-3", 40, 40, 4}});
    EXPECT_EQ(decode_qr_texts(one.pixels, one.width, one.height), std::vector<std::string>{"1000-3"});

    const auto two = qr_frame(640, 240, {{"1000-3", 20, 20, 4}, {"2000-4", 340, 20, 4}});
    auto texts = decode_qr_texts(two.pixels, two.width, two.height);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"1000-3", "2000-4"}));

    // A code filmed over a busy scene, on a 1080-wide frame like those taken from videos.
    const auto scene = qr_frame(1080, 608, {{"5,100,sceneName,Kitchen \xE2\x80\x94 take two", 500, 180, 5}},
                                Background::Texture);
    EXPECT_EQ(decode_qr_texts(scene.pixels, scene.width, scene.height),
              std::vector<std::string>{"5,100,sceneName,Kitchen \xE2\x80\x94 take two"});
}

TEST(DecodeQrTexts, IgnoresBytesBeyondThePictureAndReadsNothingFromAShortFrame) {
    auto frame = qr_frame(200, 200, {{"77-7", 10, 10, 4}});
    frame.pixels.resize(frame.pixels.size() + 5000, 0);  // trailing bytes are not part of the picture
    EXPECT_EQ(decode_qr_texts(frame.pixels, 200, 200), std::vector<std::string>{"77-7"});

    // A short frame is never read past its end (the sanitizer build would see it) and yields nothing,
    // even though the code itself lies in the bytes that are there.
    frame.pixels.resize(200 * 200 - 1);
    frame.pixels.shrink_to_fit();
    EXPECT_TRUE(decode_qr_texts(frame.pixels, 200, 200).empty());
    EXPECT_TRUE(decode_qr_texts({}, 200, 200).empty());
}

TEST(DecodeQrTexts, LeavesOutContentThatIsNotUtf8) {
    const auto frame = qr_frame(480, 240, {{"a\xFF\xFE", 10, 10, 4}, {"1-2", 250, 10, 4}});
    EXPECT_EQ(decode_qr_texts(frame.pixels, frame.width, frame.height), std::vector<std::string>{"1-2"});
}

TEST(DecodeQrTexts, DegenerateSizesYieldNothing) {
    const std::vector<std::uint8_t> bytes(4096, 255);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {0, 0},         {0, 10},
        {10, 0},        {1, 1},
        {1, 4096},      {4096, 1},
        {64, 64},       {4294967295u, 4294967295u},  // width x height beyond any buffer, and beyond 32 bits
        {65536, 65536},
    };
    for (const auto& [w, h] : sizes) {
        EXPECT_TRUE(decode_qr_texts(bytes, w, h).empty()) << w << "x" << h;
    }
}

}  // namespace
}  // namespace lumo
