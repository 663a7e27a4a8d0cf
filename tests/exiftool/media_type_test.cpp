// The media type of a file for the output tree: always what the one-shot ExifTool command prints for it,
// whether asked one file at a time or for a whole sort at once.
#include "exiftool/media_type.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/process.hpp"
#include "support/child_processes.hpp"
#include "support/media_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// What the command prints for the file, run by the test itself, trimmed.
std::string one_shot_output(const fs::path& file) {
    platform::ProcessRequest request;
    request.program = "exiftool";
    request.args = {"-S", "-s3", "-p", "${mimetype;s/\\/.*//}", "-fast", file.string()};
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Discard;
    const auto done = platform::run_and_wait(request);
    EXPECT_TRUE(done);
    return done ? std::string(trim_whitespace(done->out)) : std::string();
}

struct MediaCase {
    const char* name;
    const char* expected;  // what the command prints, so that a comparison of two empty answers proves nothing
};

class MediaTypeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TempDir>("lumo-media-type-");
        test::run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=16x16:d=0.04", "-frames:v",
                                  "1", "-pix_fmt", "yuv420p", (*dir_ / "clip.mp4").string()});
        // Named like an option: the path must reach ExifTool as a file, never as "-if".
        test::run_tool("convert", {"-size", "8x8", "xc:red", (*dir_ / "-if.jpg").string()});
        dir_->write_file("notes.txt", "just words\n");
        dir_->write_file("noise.bin", "\x01\x02\x03 not a format ExifTool knows \xff\xfe");
        dir_->write_file("words.jpg", "named as a still, but only words\n");
        dir_->write_file("empty.mp4", "");
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void TearDown() override { EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running"; }

    static inline const std::vector<MediaCase> CASES = {
        {"clip.mp4", "video"}, {"-if.jpg", "image"}, {"notes.txt", "text"},      {"words.jpg", "text"},
        {"noise.bin", ""},     {"empty.mp4", ""},    {"no such file.mp4", ""},
    };
    static inline std::unique_ptr<test::TempDir> dir_;
};

TEST_F(MediaTypeTest, EveryAnswerIsWhatTheOneShotCommandPrints) {
    std::vector<fs::path> files;
    for (const MediaCase& c : CASES) files.push_back(*dir_ / c.name);
    MediaTypes asked_together(files);
    for (const MediaCase& c : CASES) {
        const fs::path file = *dir_ / c.name;
        const std::string printed = one_shot_output(file);
        EXPECT_EQ(printed, c.expected) << c.name;
        EXPECT_EQ(read_media_type(file), printed) << c.name;
        EXPECT_EQ(asked_together(file), printed) << c.name;
    }
    // A file that was not among those asked about is still answered.
    EXPECT_EQ(asked_together(*dir_ / "notes.txt"), "text");
    MediaTypes none({});
    EXPECT_EQ(none(*dir_ / "clip.mp4"), "video");
}

TEST_F(MediaTypeTest, AFileChangedOrGoneSinceItWasAskedIsAskedAgain) {
    const test::TempDir work("lumo-media-type-work-");
    const fs::path changed = work / "changed.dat";
    const fs::path moved = work / "moved.mp4";
    fs::copy_file(*dir_ / "clip.mp4", changed);
    fs::copy_file(*dir_ / "clip.mp4", moved);
    MediaTypes types({changed, moved, moved});
    EXPECT_EQ(types(moved), "video");  // the first question asks about all of them
    fs::rename(moved, work / "elsewhere.mp4");
    EXPECT_EQ(types(moved), "");  // named twice, gone by the second time: as the one-shot finds it
    fs::remove(changed);
    fs::copy_file(*dir_ / "notes.txt", changed);
    EXPECT_EQ(types(changed), "text");
}

// A link or FIFO in the unsorted folder is no recording: ExifTool is not sent after what a link points at,
// nor into a folder.
TEST_F(MediaTypeTest, WhatIsNotARegularFileItselfHasNoType) {
    const test::TempDir work("lumo-media-type-work-");
    fs::create_symlink(*dir_ / "clip.mp4", work / "link.mp4");
    fs::create_directory_symlink(dir_->path(), work / "folder.mp4");
    fs::create_directories(work / "plain folder.mp4");
    ASSERT_EQ(::mkfifo((work / "fifo.mp4").c_str(), 0644), 0);
    std::vector<fs::path> files;
    for (const char* name : {"link.mp4", "folder.mp4", "plain folder.mp4", "fifo.mp4"})
        files.push_back(work / name);
    MediaTypes types(files);
    for (const fs::path& file : files) EXPECT_EQ(types(file), "") << file;
}

TEST_F(MediaTypeTest, WithoutExifToolTheTypeIsUnidentified) {
    test::ScopedEnv path("PATH", (*dir_ / "no programs here").string());
    MediaTypes types({*dir_ / "-if.jpg"});
    EXPECT_EQ(read_media_type(*dir_ / "-if.jpg"), UNIDENTIFIED_FILE_TYPE);
    EXPECT_EQ(types(*dir_ / "-if.jpg"), UNIDENTIFIED_FILE_TYPE);
}

}  // namespace
}  // namespace lumo
