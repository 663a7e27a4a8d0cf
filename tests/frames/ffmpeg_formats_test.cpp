// Which FFmpeg runs, and the one format query per run, against a stand-in and the real FFmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frames/ffmpeg_formats.hpp"
#include "support/fake_bin.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// FFmpeg's list as it prints it (standard output), with a stray format line on standard error.
constexpr std::string_view FAKE_FFMPEG_SCRIPT =
    "out File formats:\n"
    "out  D. = Demuxing supported\n"
    "out  .E = Muxing supported\n"
    "out  --\n"
    "out  DE mov,mp4,m4a,3gp,3g2,mj2 QuickTime / MOV\n"
    "out   E mp4             MP4 (MPEG-4 Part 14)\n"
    "out  de lower          not a format line\n"
    "err  D  avi             AVI (Audio Video Interleaved)\n"
    "exit 1\n";

const FormatSet FAKE_FORMATS = {"3g2", "3gp", "avi", "m4a", "mj2", "mov", "mp4"};

TEST(FfmpegFormatQuery, RunsTheProgramOnceWithTheTwoArgumentsAndIgnoresItsExitStatus) {
    test::FakeBin bin;
    const fs::path ffmpeg = bin.add("ffmpeg", FAKE_FFMPEG_SCRIPT);
    FfmpegFormatQuery query(ffmpeg);

    const Result<FormatSet>& first = query.formats();
    ASSERT_TRUE(first) << first.error().full_report();
    EXPECT_EQ(*first, FAKE_FORMATS);
    const Result<FormatSet>& second = query.formats();
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(bin.calls("ffmpeg"), (std::vector<std::vector<std::string>>{{"-hide_banner", "-formats"}}));
}

TEST(FfmpegFormatQuery, ConcurrentFirstCallersShareOneRun) {
    test::FakeBin bin;
    // Slow enough that the other threads arrive while the first run is under way.
    const fs::path ffmpeg = bin.add("ffmpeg", std::string("sleep 200\n") + std::string(FAKE_FFMPEG_SCRIPT));
    FfmpegFormatQuery query(ffmpeg);
    std::vector<const Result<FormatSet>*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &query.formats(); });
    for (std::thread& thread : threads) thread.join();
    for (const Result<FormatSet>* outcome : seen) {
        ASSERT_EQ(outcome, seen.front());
        ASSERT_TRUE(*outcome);
        EXPECT_EQ(**outcome, FAKE_FORMATS);
    }
    EXPECT_EQ(bin.calls("ffmpeg").size(), 1u);
}

TEST(FfmpegFormatQuery, AProgramThatCannotStartFailsForTheWholeRun) {
    test::FakeBin bin;
    const auto path_guard = bin.only_on_path();
    FfmpegFormatQuery query("ffmpeg");
    const Result<FormatSet>& first = query.formats();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "Failed to run FFmpeg");
    EXPECT_FALSE(first.error().causes().empty());

    // An FFmpeg that appears later in the run is not tried: the failure stands.
    bin.add("ffmpeg", FAKE_FFMPEG_SCRIPT);
    const Result<FormatSet>& later = query.formats();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), first.error());
    EXPECT_TRUE(bin.calls("ffmpeg").empty());
}

TEST(FfmpegProgram, ProgramBesideOursWinsWhateverItIs) {
    test::TempDir own;
    EXPECT_EQ(ffmpeg_program(fs::path()), fs::path("ffmpeg"));
    EXPECT_EQ(ffmpeg_program(own.path()), fs::path("ffmpeg"));

    // A dangling link counts too: the path exists as a link.
    fs::create_symlink(own / "nowhere", own / "ffmpeg.exe");
    EXPECT_EQ(ffmpeg_program(own.path()), own / "ffmpeg.exe");
    fs::remove(own / "ffmpeg.exe");
    fs::create_directory(own / "ffmpeg.exe");
    EXPECT_EQ(ffmpeg_program(own.path()), own / "ffmpeg.exe");

    // A Linux-style "ffmpeg" beside the program is not what is looked for.
    test::TempDir other;
    other.write_file("ffmpeg", "");
    EXPECT_EQ(ffmpeg_program(other.path()), fs::path("ffmpeg"));
}

TEST(FfmpegFormats, RealFfmpegReportsTheCommonContainers) {
    const Result<FormatSet>& formats = ffmpeg_formats();
    ASSERT_TRUE(formats) << formats.error().full_report();
    for (const char* name : {"mov", "mp4", "matroska", "avi", "image2"})
        EXPECT_TRUE(formats->contains(name)) << name;
    EXPECT_FALSE(formats->contains("="));
    EXPECT_FALSE(formats->contains("--"));
    EXPECT_FALSE(formats->contains("File"));
    EXPECT_EQ(&ffmpeg_formats(), &formats);
}

}  // namespace
}  // namespace lumo
