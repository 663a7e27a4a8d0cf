#include "qr/qr_codes.hpp"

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

const DeviceId CAMERA = CameraId{"Sony-ILCE-7SM3"};

DataEntry sighting(std::uint64_t client_clock, std::uint16_t client, std::uint64_t camera_time) {
    return DataEntry{DeviceTime{client_clock, ClientId{client}},
                     ClockOffset{DeviceTime{camera_time, CAMERA}}};
}

DataEntry setting(std::uint64_t clock, std::uint16_t client, EntryValue value) {
    return DataEntry{DeviceTime{clock, ClientId{client}}, std::move(value)};
}

TEST(FrameFacts, ClockCodesMakeOneSightingAndTheFirstPayloadWins) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<DataEntry> facts;
    };
    const Case cases[] = {
        {{}, {}},
        {{"1000-3", "2000-4"}, {sighting(2000, 4, 77)}},
        {{"2000-3", "1000-4"}, {sighting(2000, 4, 77)}},  // the largest clock, the last id
        {{"+12-+3"}, {sighting(12, 3, 77)}},
        {{"0-3"}, {}},
        {{"0-3", "0-4"}, {}},
        {{"1000-3", "12-3-4"}, {}},  // one bad code voids the frame's sighting
        {{"1-70000"}, {}},
        {{"1000-3", "hello"}, {}},
        {{"5,100,isMaster,true", "900-5"}, {setting(100, 5, IsMaster{true})}},
        {{"900-5", "5,100,isMaster,true"}, {setting(100, 5, IsMaster{true})}},
        {{"900-5", "bad code", "5,100,isMaster,true"}, {setting(100, 5, IsMaster{true})}},
        {{"5,100,isMaster,true", "6,200,isDirector,true"}, {setting(100, 5, IsMaster{true})}},
        {{"5,100,sceneName,Kitchen\n5,100,takeNumber,3"},
         {setting(100, 5, SceneName{"Kitchen"}), setting(100, 5, TakeNumber{3})}},
        {{"5,100,renameDevice,Cam A"}, {setting(100, 5, RenameDevice{CAMERA, "Cam A"})}},
        {{","}, {}},  // a payload without a valid line hides the clock codes too
        {{",", "900-5"}, {}},
        {{"900-5", ","}, {}},
    };
    const DataEntry earlier = setting(1, 1, ProductionName{"earlier frame"});
    for (const auto& c : cases) {
        std::vector<DataEntry> entries{earlier};
        append_frame_facts(c.texts, entries, CAMERA, 77);
        std::vector<DataEntry> expected{earlier};
        expected.insert(expected.end(), c.facts.begin(), c.facts.end());
        EXPECT_EQ(entries, expected) << ::testing::PrintToString(c.texts);
    }
}

TEST(DecodeFrameCodes, RealFramesYieldTheirFacts) {
    std::vector<DataEntry> entries;

    // Two clock codes of a video frame at 0.1 s into a file created at 1000 ms.
    const auto clocks = qr_frame(640, 240, {{"1000-4", 20, 20, 4}, {"2000-4", 340, 20, 4}});
    decode_frame_codes(clocks.pixels, clocks.width, clocks.height, entries, CAMERA, 1000, 0.1f);
    EXPECT_EQ(entries, std::vector<DataEntry>{sighting(2000, 4, 1100)});

    // A payload beside a clock code: only the payload counts.
    entries.clear();
    const auto mixed = qr_frame(640, 240, {{"900-5", 20, 20, 4}, {"5,100,isMaster,true", 340, 20, 4}});
    decode_frame_codes(mixed.pixels, mixed.width, mixed.height, entries, CAMERA, 1000, 0.0f);
    EXPECT_EQ(entries, std::vector<DataEntry>{setting(100, 5, IsMaster{true})});

    // A still (frame time 0) stamps the sighting with the creation time itself.
    entries.clear();
    const auto still = qr_frame(300, 300, {{"123456-4", 30, 30, 4}});
    decode_frame_codes(still.pixels, still.width, still.height, entries, CAMERA, 1700000000000, 0.0f);
    EXPECT_EQ(entries, std::vector<DataEntry>{sighting(123456, 4, 1700000000000)});

    // The same frame cut one byte short yields nothing.
    entries.clear();
    const std::span<const std::uint8_t> cut(still.pixels.data(), still.pixels.size() - 1);
    decode_frame_codes(cut, still.width, still.height, entries, CAMERA, 1700000000000, 0.0f);
    EXPECT_TRUE(entries.empty());

    // A frame without codes yields nothing.
    const auto empty = qr_frame(300, 300, {}, Background::Texture);
    decode_frame_codes(empty.pixels, empty.width, empty.height, entries, CAMERA, 0, 0.0f);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace lumo
