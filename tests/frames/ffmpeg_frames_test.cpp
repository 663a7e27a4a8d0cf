#include "frames/ffmpeg_frames.hpp"

#include <gtest/gtest.h>

#include "frames/one_file_reads.hpp"
#include "support/fake_bin.hpp"

namespace lumo {
namespace {

// Holds several traps for a parser: a comma inside the parentheses after "gray", a hexadecimal tag
// that begins like a size ("0x30303859"), and text after the real size. The log level prefix is
// absent here, so the log parser test puts "[info] " in front.
constexpr const char* REAL_OUTPUT_LINE =
    "  Stream #0:0(und): Video: rawvideo (Y800 / 0x30303859), gray(pc, progressive), 1080x810 [SAR 1:1 DAR 4:3], "
    "q=2-31, 69984 kb/s, 10 fps, 10 tbn (default)";

TEST(FfmpegStreamLine, ReadsSizePixelFormatAndRate) {
    // An empty description means the line must be turned down as a whole, whereas a missing rate
    // alone still gives a description, with the rate left empty.
    struct Case {
        std::string line;
        std::optional<OutputStreamDescription> description;
    };
    const Case cases[] = {
        {REAL_OUTPUT_LINE, OutputStreamDescription{1080, 810, "gray", 10.0}},
        {"  Stream #0:0: Video: rawvideo, yuv420p(tv, bt709, progressive), 640x360, 29.97 fps, 30 tbn",
         OutputStreamDescription{640, 360, "yuv420p", 29.97}},
        {"  Stream #0:0: Video: rawvideo, gray, 8x2", OutputStreamDescription{8, 2, "gray", std::nullopt}},
        {"  Stream #0:0: Video: rawvideo, gray, 8x2, 1k fps", OutputStreamDescription{8, 2, "gray", 1000.0}},
        {"  Stream #0:1: Audio: pcm_s16le, 48000 Hz, stereo, s16, 1536 kb/s", std::nullopt},
        {"  Stream #0:0: Video: rawvideo, gray, q=2-31", std::nullopt},  // no size
        {"    Stream #0:0: Video: rawvideo, gray, 8x2, 10 fps", std::nullopt},  // a metadata line's indent
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_stream_line(c.line), c.description) << c.line;
    }
}

// Bytes follow from the format: rgb24 takes 3 per pixel, so 4x2 gives 24; yuv420p has 8 luma bytes
// plus two 2x1 chroma planes, so 12. An unknown format, a zero side or a 100000x100000 picture
// (ten billion bytes in gray) gives no count.
TEST(FfmpegStreamLine, SizesFramesByPixelFormatAndRefusesAbsurdSizes) {
    EXPECT_EQ(frame_byte_count({1080, 810, "gray", 10.0}), 1080u * 810u);
    EXPECT_EQ(frame_byte_count({4, 2, "rgb24", 10.0}), 24u);
    EXPECT_EQ(frame_byte_count({4, 2, "yuv420p", 10.0}), 12u);
    EXPECT_EQ(frame_byte_count({4, 2, "no-such-format", 10.0}), std::nullopt);
    EXPECT_EQ(frame_byte_count({0, 2, "gray", 10.0}), std::nullopt);
    EXPECT_EQ(frame_byte_count({100000, 100000, "gray", 10.0}), std::nullopt);
}

TEST(FfmpegLogParser, TakesTheFirstOutputsVideoStreamOnly) {
    FfmpegLogParser parser({"-i", "/in/clip.mov"});
    for (const char* line : {
             "[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in/clip.mov':",
             "[info]   Stream #0:0[0x1](und): Video: h264 (High), yuv420p(progressive), 320x240, 25 fps, 25 tbr",
             "[info] Output #0, rawvideo, to 'pipe:1':",
             "[info]   Metadata:",
             "[info]     encoder         : Lavf59.27.100",
         }) {
        parser.feed(line);
    }
    // The input's own 320x240 video stream has already gone by, so a stream line counts only after
    // an output heading.
    EXPECT_EQ(parser.description(), std::nullopt);
    parser.feed(std::string("[info] ") + REAL_OUTPUT_LINE);
    // A second video stream under the same output must not replace the first description.
    parser.feed("[info]   Stream #0:1: Video: rawvideo, gray, 10x10, 1 fps");
    EXPECT_EQ(parser.description(), (OutputStreamDescription{1080, 810, "gray", 10.0}));
}

TEST(FfmpegLogParser, AFileNameWithLineBreaksCannotPoseAsTheOutput) {
    const std::string name =
        "/in/x\n[info] Output #0, rawvideo, to 'pipe:1':\n[info]   Stream #0:0: Video: rawvideo, gray, 9x9, 1 fps\n.mov";
    // The parser is given the run's arguments, so the line breaks in the name are known before the
    // log arrives. This name has three, so three lines after the heading's first one belong to it,
    // and the forged 9x9 stream among them must be passed over.
    FfmpegLogParser parser({"-i", name});
    // FFmpeg echoes the name inside the input's heading; its lines follow the heading's first line.
    parser.feed("[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in/x");
    parser.feed("[info] Output #0, rawvideo, to 'pipe:1':");
    parser.feed("[info]   Stream #0:0: Video: rawvideo, gray, 9x9, 1 fps");
    parser.feed(".mov':");
    EXPECT_EQ(parser.description(), std::nullopt);
    // Skipping has to stop exactly where the name ends, or this genuine heading would be lost too.
    parser.feed("[info] Output #0, rawvideo, to 'pipe:1':");
    parser.feed("[info]   Stream #0:0: Video: rawvideo, gray, 4x2, 10 fps");
    EXPECT_EQ(parser.description(), (OutputStreamDescription{4, 2, "gray", 10.0}));
}

// A stand-in FFmpeg that describes a 4x2 grey output at 10 frames a second.
constexpr const char* DESCRIBED_OUTPUT =
    "err [info] Output #0, rawvideo, to 'pipe:1':\n"
    "err [info]   Stream #0:0: Video: rawvideo (Y800 / 0x30303859), gray, 4x2, q=2-31, 10 fps, 10 tbn\n";

// Drains the stream to its end. An empty result says only that no frame came, so callers check
// separately that the start succeeded.
std::vector<VideoFrame> all_frames(FfmpegFrames& stream) {
    std::vector<VideoFrame> frames;
    while (auto frame = stream.next_frame()) frames.push_back(std::move(*frame));
    return frames;
}

TEST(FfmpegFrames, CutsTheOutputIntoTimedFramesAndDropsATruncatedLastOne) {
    test::FakeBin bin;
    // A 4x2 gray frame is 8 bytes, and the three writes give 8 + 8 + 3 = 19: two whole frames and
    // a remainder of 3 that is dropped.
    const std::string script = std::string(DESCRIBED_OUTPUT) +
                               "out-n ABCDEFGH\n"
                               "out-n IJKLMNOP\n"
                               "out-n QRS\n";
    const auto ffmpeg = bin.add("ffmpeg", script);
    auto stream = FfmpegFrames::start(ffmpeg, {"-i", "/in/clip.mov", "pipe:1"});
    ASSERT_TRUE(stream) << stream.error().full_report();
    const auto frames = all_frames(**stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].width, 4u);
    EXPECT_EQ(frames[0].height, 2u);
    EXPECT_EQ(std::string(frames[0].bytes.begin(), frames[0].bytes.end()), "ABCDEFGH");
    EXPECT_EQ(std::string(frames[1].bytes.begin(), frames[1].bytes.end()), "IJKLMNOP");
    EXPECT_EQ(frames[0].time_s, 0.0f);
    // Time is the frame's index over the described rate: 1 / 10 fps = 0.1 s.
    EXPECT_EQ(frames[1].time_s, 0.1f);
    // Asking again after the end must give nothing once more.
    EXPECT_FALSE((*stream)->next_frame());

    const auto calls = bin.calls("ffmpeg");
    ASSERT_EQ(calls.size(), 1u);
    // The "level" flag makes FFmpeg print the "[info]" prefixes seen in the log lines above. The
    // one-file options must come before the caller's "-i", since FFmpeg applies input options to
    // the input that follows them.
    std::vector<std::string> expected{"-loglevel", "level+info"};
    for (const std::string& option : ffmpeg_one_file_options()) expected.push_back(option);
    for (const char* argument : {"-i", "/in/clip.mov", "pipe:1", "-n"}) expected.push_back(argument);
    EXPECT_EQ(calls[0], expected);
}

// Standard output and the log are separate pipes, so pixels can arrive before their size is known.
// They have to be held until then: 16 bytes at 8 a frame make two frames.
TEST(FfmpegFrames, FramesWrittenBeforeTheDescriptionAreKept) {
    test::FakeBin bin;
    const auto ffmpeg = bin.add("ffmpeg", std::string("out-n ABCDEFGHIJKLMNOP\n") + DESCRIBED_OUTPUT);
    auto stream = FfmpegFrames::start(ffmpeg, {"-y"});
    ASSERT_TRUE(stream);
    EXPECT_EQ(all_frames(**stream).size(), 2u);
    // A caller that passes "-y" keeps it as the last argument; the "-n" seen in the previous test
    // is not added after it.
    EXPECT_EQ(bin.calls("ffmpeg").at(0).back(), "-y");
}

// A program that starts and then exits with an error still counts as started; the failure shows up
// as a stream without frames.
TEST(FfmpegFrames, EndsCleanlyWithoutAnOutputStream) {
    test::FakeBin bin;
    const auto ffmpeg = bin.add("ffmpeg",
                                "err [error] /in/clip.mkv: Invalid data found when processing input\n"
                                "exit 1\n");
    auto stream = FfmpegFrames::start(ffmpeg, {"-i", "/in/clip.mkv"});
    ASSERT_TRUE(stream);
    EXPECT_TRUE(all_frames(**stream).empty());
}

// The size is known but "strange" has no byte count, so the 8 bytes written cannot be cut into
// frames.
TEST(FfmpegFrames, AnUnknownPixelFormatYieldsNoFrames) {
    test::FakeBin bin;
    const auto ffmpeg = bin.add("ffmpeg",
                                "err [info] Output #0, rawvideo, to 'pipe:1':\n"
                                "err [info]   Stream #0:0: Video: rawvideo, strange, 4x2, 10 fps\n"
                                "out-n ABCDEFGH\n");
    auto stream = FfmpegFrames::start(ffmpeg, {});
    ASSERT_TRUE(stream);
    EXPECT_TRUE(all_frames(**stream).empty());
}

TEST(FfmpegFrames, AStreamDroppedEarlyStopsFfmpeg) {
    test::FakeBin bin;
    const auto ffmpeg = bin.add("ffmpeg", std::string(DESCRIBED_OUTPUT) + "out-n ABCDEFGH\nsleep 60000\n");
    auto stream = FfmpegFrames::start(ffmpeg, {});
    ASSERT_TRUE(stream);
    // The frame must be handed over while the program is still running, not once its output has
    // closed.
    EXPECT_TRUE((*stream)->next_frame());
    stream->reset();  // must not wait for the minute
}

// Unlike a run that ends badly, a program that cannot be launched fails in the start call itself.
TEST(FfmpegFrames, AProgramThatCannotStartIsAnError) {
    EXPECT_FALSE(FfmpegFrames::start("/nonexistent/ffmpeg", {}));
}

}  // namespace
}  // namespace lumo
