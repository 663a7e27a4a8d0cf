// The frame sources of processing: size tokens, the kind of a file, and real FFmpeg and ImageMagick runs
// on files made at test time.
#include <gtest/gtest.h>

#include "frames/one_file_reads.hpp"
#include "pipeline/process_files.hpp"
#include "platform/process.hpp"
#include "support/fake_bin.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/qr_frames.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A token is a whole piece between whitespace, made of numeric characters and lower-case "x"
// alone, with at least one "x" in it. In "1024 683 x" the two numbers are passed over for lack of
// an "x". In "1024X683 +1x2 1x2a" the capital, the sign and the trailing letter each rule out
// their whole piece, so nothing is found.
TEST(SizeToken, FindsTheFirstPieceOfDigitsAndX) {
    struct Case {
        std::string text;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"/in/a.jpg JPEG 1024x683 1024x683+0+0 8-bit Gray 256c", "1024x683"},
        {"a.gif[0] GIF 10x10 10x10+0+0", "10x10"},
        {"x683 1x2", "x683"},                     // a piece of "x" and digits alone counts
        {"a\t\n1024x683x\u00a0z", "1024x683x"},  // any Unicode whitespace separates
        {"\u0661\u0660x\u0662 5x5", "\u0661\u0660x\u0662"},  // Arabic-Indic digits are numeric
        {"\u00b2x3", "\u00b2x3"},                  // so is a superscript two
        {"1024 683 x", "x"},                       // "x" alone consists of "x" only
        {"1024X683 +1x2 1x2a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_size_token(c.text), c.token) << c.text;
    }
}

// A part that does not read as a 32-bit number is skipped and the rest still count, so a caller
// can get fewer than two numbers, or none. The parser also takes forms the finder would not hand
// it: "+12x+3" reads as 12 and 3.
TEST(SizeToken, ParsesTheNumbersBetweenTheXs) {
    struct Case {
        std::string token;
        std::vector<std::uint32_t> numbers;
    };
    const Case cases[] = {
        {"1024x683", {1024, 683}},
        {"1024x683x", {1024, 683}},
        {"x683", {683}},
        {"+12x+3", {12, 3}},
        {"4294967295x4294967296", {4294967295u}},  // beyond 32 bits is dropped
        {"\u0661\u0660x\u0662", {}},                // only ASCII digits read
        {"x", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_size_token(c.token), c.numbers) << c.token;
    }
}

// The path holds "20x30", a valid token that would win if the description were searched from its
// start. With the path cut off, " JPEG 640x480 640x480+0+0 8-bit" is left, and its first token is
// the picture's size.
TEST(SizeToken, IsLookedForAfterThePathInTheDescription) {
    const std::string path = "/in/clips 20x30 b.jpg";
    EXPECT_EQ(description_size_token("/in/clips 20x30 b.jpg JPEG 640x480 640x480+0+0 8-bit", path), "640x480");
    // The "[0]" stuck to the path stays behind after the cut, and is harmless as a piece that is
    // no token.
    EXPECT_EQ(description_size_token("/in/clips 20x30 b.jpg[0] GIF 64x48 64x48+0+0", path), "64x48");
    // A description that does not name the path is searched whole.
    EXPECT_EQ(description_size_token("other JPEG 640x480", path), "640x480");
}

TEST(FileKind, SettingsTextsByExactExtensionVideosByFfmpegFormatNameOrCommonExtension) {
    // Two format sets, so that each common extension is seen to count only where FFmpeg has its format.
    const FormatSet containers = {"mov", "mp4", "matroska"};
    const FormatSet streams = {"mpegts", "mpeg", "asf", "webm"};
    struct Case {
        std::string extension;
        FileKind with_containers;
        FileKind with_streams;
    };
    constexpr FileKind TEXT = FileKind::SettingsText;
    constexpr FileKind VIDEO = FileKind::Video;
    constexpr FileKind STILL = FileKind::Still;
    // webm counts through either of its formats; "MP\u0130" lower-cases to "mpi" and a combining dot.
    const Case cases[] = {
        {"txt", TEXT, TEXT},    {"csv", TEXT, TEXT},   {"TXT", STILL, STILL},     {"MOV", VIDEO, STILL},
        {"mov", VIDEO, STILL},  {"JPG", STILL, STILL}, {"mkv", VIDEO, STILL},     {"MKV", VIDEO, STILL},
        {"webm", VIDEO, VIDEO}, {"m4v", VIDEO, STILL}, {"3GP", VIDEO, STILL},     {"MTS", STILL, VIDEO},
        {"m2ts", STILL, VIDEO}, {"ts", STILL, VIDEO},  {"mpg", STILL, VIDEO},     {"MPEG", STILL, VIDEO},
        {"wmv", STILL, VIDEO},  {"xyz", STILL, STILL}, {"mts.jpg", STILL, STILL}, {"MP\u0130", STILL, STILL},
    };
    // Each row is checked against both sets: "MTS" is a still with the containers and a video with
    // the streams. "mts.jpg" stays a still in both, since the extension has to match as a whole.
    for (const auto& c : cases) {
        EXPECT_EQ(file_kind(c.extension, containers), c.with_containers) << c.extension;
        EXPECT_EQ(file_kind(c.extension, streams), c.with_streams) << c.extension;
    }
}

TEST(FileKind, TheRealFfmpegMakesCamcorderAndCommonVideoExtensionsVideos) {
    const auto& formats = ffmpeg_formats();
    ASSERT_TRUE(formats) << formats.error().full_report();
    for (const char* video :
         {"MOV", "mp4", "MTS", "m2ts", "ts", "mkv", "mpg", "mpeg", "wmv", "m4v", "3gp", "webm"})
        EXPECT_EQ(file_kind(video, *formats), FileKind::Video) << video;
    // "TXT" is a still here too: only the lower-case spelling makes a settings text, and FFmpeg's
    // formats do not change that.
    for (const char* still : {"JPG", "TXT", "xyz"})
        EXPECT_EQ(file_kind(still, *formats), FileKind::Still) << still;
}

TEST(FrameArguments, AreTheFixedCommandLinesAroundTheAbsolutePath) {
    // Ten frames a second for at most 45 seconds bounds a clip of any length to about 450 frames.
    // They arrive as bare gray bytes, one per pixel, with no header to tell where a frame ends.
    EXPECT_EQ(ffmpeg_frame_arguments("/in/a.mov"),
              (std::vector<std::string>{"-i", "/in/a.mov", "-t", "45", "-vf", "fps=10,scale=1080:-1", "-f",
                                        "rawvideo", "-pix_fmt", "gray", "pipe:1"}));
    // The ">" only ever shrinks: 2048x1536 becomes 1024x768, while 800x600 stays as it is. The
    // description goes to standard error (descriptor 2), so that standard output carries nothing
    // but pixels.
    EXPECT_EQ(magick_frame_arguments("/in/a.jpg"),
              (std::vector<std::string>{"/in/a.jpg", "-quiet", "-sample", "1024x1024>", "-colorspace", "Gray",
                                        "-depth", "8", "-write", "info:fd:2", "gray:-"}));
}

const DeviceId CAMERA = CameraId{"Cam"};

// The fact that a client's clock showed `client_clock` when the camera's own clock stood at
// `camera_time`. The two times are plain integers of the same type, so swapped arguments would
// still compile.
DataEntry clock_sighting(std::uint64_t client_clock, std::uint16_t client, std::uint64_t camera_time) {
    return DataEntry{DeviceTime{client_clock, ClientId{client}}, ClockOffset{DeviceTime{camera_time, CAMERA}}};
}

TEST(VideoFacts, EveryFramesClockCodeAtCreationPlusTenthsOfASecond) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    test::make_clock_clip(clip, dir / "work", test::ClipSpec{});
    std::vector<DataEntry> entries;
    auto read = read_video_facts("ffmpeg", clip, entries, CAMERA, 5000);
    ASSERT_TRUE(read) << read.error().full_report();
    std::vector<DataEntry> expected;
    // Sampled at ten frames a second, frame k lies 100 ms after the creation time: the last, k =
    // 4, shows clock 1004 at 5400.
    for (int k = 0; k < 5; ++k) expected.push_back(clock_sighting(1000 + k, 3, 5000 + 100 * k));
    EXPECT_EQ(entries, expected);
}

// FFmpeg takes a leading "pipe:" for a protocol and would read its standard input instead of the
// file. An absolute path begins with "/", which rules that out.
TEST(VideoFacts, ARelativePathReachesFfmpegAbsolute) {
    TempDir dir;
    test::FakeBin bin;
    const auto ffmpeg = bin.add("ffmpeg", "exit 1\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    std::vector<DataEntry> entries;
    auto read = read_video_facts(ffmpeg, "pipe:0.mov", entries, CAMERA, 0);
    // The working directory belongs to the whole process. It is put back before the first ASSERT,
    // which could otherwise leave the test early and strand later ones in a folder that is gone.
    fs::current_path(previous);
    ASSERT_TRUE(read);
    const std::vector<std::string> arguments = bin.calls("ffmpeg").at(0);
    const auto input = std::find(arguments.begin(), arguments.end(), "-i");
    ASSERT_NE(input, arguments.end());
    ASSERT_NE(input + 1, arguments.end());
    EXPECT_EQ(*(input + 1), (dir / "pipe:0.mov").string());
    EXPECT_TRUE(entries.empty());
}

TEST(VideoFacts, PathsThatAreNotUtf8OrNoFfmpegAreErrors) {
    std::vector<DataEntry> entries;
    auto bad = read_video_facts("ffmpeg", "/in/\xff.mov", entries, CAMERA, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "path contained non utf8 chars");
    // An FFmpeg that cannot be started is an error, unlike one that starts and then fails.
    EXPECT_FALSE(read_video_facts("/nonexistent/ffmpeg", "/in/a.mov", entries, CAMERA, 0));
}

platform::ProcessRequest magick() {
    platform::ProcessRequest request;
    request.program = (test::exe_dir() / "magick").string();
    request.no_console = true;
    return request;
}

TEST(StillFacts, AJpegShowingACodeGivesItsFactAtTheCreationTime) {
    TempDir dir;
    // The folder's name holds a word ImageMagick's description would otherwise be sized by.
    const fs::path folder = dir / "clips 20x30 b";
    // The code's text gives the clock first and the client second: "777-9" is client 9 at 777. A
    // still has no frame offset, so its fact carries the creation time, 42, unchanged.
    test::make_code_still(folder / "photo.JPG", dir / "work", "777-9");

    std::vector<DataEntry> entries;
    auto read = read_still_facts(magick(), folder / "photo.JPG", entries, CAMERA, 42);
    ASSERT_TRUE(read) << read.error().full_report();
    EXPECT_EQ(entries, (std::vector<DataEntry>{clock_sighting(777, 9, 42)}));
}

TEST(StillFacts, WhatImageMagickCannotReadYieldsNothing) {
    TempDir dir;
    test::TempUserDirs home;  // where the ImageMagick policy is written
    const fs::path file = dir.write_file("clip.xyz", "not a picture");
    std::vector<DataEntry> entries;
    EXPECT_TRUE(read_still_facts(magick(), file, entries, CAMERA, 0));
    EXPECT_TRUE(entries.empty());
    // A video that reads as a still (clip.mkv where FFmpeg lacks Matroska) would be handed to another
    // program by ImageMagick: that is refused, and told, and yields nothing all the same.
    const fs::path video = dir.write_file("clip.mkv", "not a picture");
    const auto refused = read_still_facts(magick(), video, entries, CAMERA, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), refused_format_error("MKV").message());
    EXPECT_TRUE(entries.empty());

    platform::ProcessRequest missing;
    missing.program = "/nonexistent/magick";
    EXPECT_FALSE(read_still_facts(missing, file, entries, CAMERA, 0));
    auto bad = read_still_facts(magick(), "/in/\xff.jpg", entries, CAMERA, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "failed to parse path as string");
}

TEST(SettingsText, ItsLinesAreFactsWithoutACamera) {
    TempDir dir;
    // The client comes first in a line and its clock second, the reverse of DeviceTime's order.
    // The renameDevice line yields no fact, and does not spoil the one before it.
    const fs::path notes = dir.write_file("notes.txt", "5,100,productionName,Night Shoot\n5,100,renameDevice,A\n");
    auto facts = read_settings_text(notes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(*facts, (std::vector<DataEntry>{
                          DataEntry{DeviceTime{100, ClientId{5}}, ProductionName{"Night Shoot"}}}));
    // One value that is not UTF-8 fails the whole file; the bad line is not just skipped.
    EXPECT_FALSE(read_settings_text(dir.write_file("bad.csv", "5,100,sceneName,\xff\n")));
    EXPECT_FALSE(read_settings_text(dir / "missing.txt"));
    // On Linux a folder can be opened for reading and fails only at the first read, so this is a
    // different case from the missing file.
    EXPECT_FALSE(read_settings_text(dir.path()));
}

}  // namespace
}  // namespace lumo
