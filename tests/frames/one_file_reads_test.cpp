// A media file is only ever itself: FFmpeg and ImageMagick, run as processing runs them, read no file and
// no address that a card's file names, and tell such a file as a failure; every real format still reads.
#include "frames/one_file_reads.hpp"

#include <gtest/gtest.h>

#include <future>

#include "exiftool/command_pool.hpp"
#include "frames/ffmpeg_frames.hpp"
#include "pipeline/process_files.hpp"
#include "platform/process.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const DeviceId CAMERA = CameraId{"Cam"};

platform::ProcessRequest magick() {
    platform::ProcessRequest request;
    request.program = (test::exe_dir() / "magick").string();
    request.no_console = true;
    return request;
}

// Media outside the project that shows codes: what a file on a card must never reach.
class OneFileReads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        outside_ = std::make_unique<TempDir>("lumo-outside-");
        test::ClipSpec clip;
        clip.codec_args = "-c:v libx264 -pix_fmt yuv420p -f mpegts";
        test::make_clock_clip(*outside_ / "secret.ts", *outside_ / "work", clip);
        test::make_clock_clip(*outside_ / "secret.mp4", *outside_ / "work", test::ClipSpec{});
        test::make_code_still(*outside_ / "secret.png", *outside_ / "work", "777-9");
    }
    static void TearDownTestSuite() { outside_.reset(); }

    static inline std::unique_ptr<TempDir> outside_;
    test::TempUserDirs home_;  // where the ImageMagick policy is written
    TempDir card_{"lumo-card-"};
};

struct Foreign {
    const char* name;
    std::string content;
    const char* format;  // the format the refusal names
};

TEST_F(OneFileReads, AVideoThatNamesOtherFilesIsRefusedAndYieldsNothing) {
    const std::string ts = (*outside_ / "secret.ts").string();
    const std::string mp4 = (*outside_ / "secret.mp4").string();
    const std::vector<Foreign> cases = {
        {"playlist.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + ts + "\n#EXT-X-ENDLIST\n", "hls"},
        {"relative.mov", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + ts + "\n#EXT-X-ENDLIST\n",
         "hls"},
        {"list.mp4", "ffconcat version 1.0\nfile '" + mp4 + "'\n", "concat"},
        {"manifest.mp4",
         "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
         "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" "
         "mediaPresentationDuration=\"PT1S\"><Period><AdaptationSet><Representation id=\"1\" bandwidth=\"1\">"
         "<BaseURL>" +
             mp4 + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n",
         "dash"},
    };
    for (const Foreign& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = card_.write_file(c.name, c.content);
        std::vector<DataEntry> entries;
        const auto read = read_video_facts("ffmpeg", file, entries, CAMERA, 5000);
        ASSERT_FALSE(read) << "read as a video";
        EXPECT_EQ(read.error().message(), refused_format_error(c.format).message());
        EXPECT_TRUE(entries.empty());
    }

    // Processing tells the file as failed, with the reason, after reading its metadata as for any file.
    const PoolHandle pool{new_command_pool().pool, 1};
    TaskProgress progress("processing", 1);
    std::optional<MediaOrigin> origin;
    const auto processed = process_file(card_ / "playlist.mp4", progress, pool, &origin);
    ASSERT_FALSE(processed);
    EXPECT_EQ(processed.error().message(), refused_format_error("hls").message());
    EXPECT_TRUE(origin.has_value());
    drop_orphaned_slots(*pool.pool->lock(), {});
}

TEST_F(OneFileReads, AStillDrawnFromOtherFilesIsRefusedAndYieldsNothing) {
    // The policy lives in the per-user configuration folder, and every still's run is pointed at it.
    platform::ProcessRequest command;
    ASSERT_TRUE(confine_imagemagick(command));
    EXPECT_EQ(command.environment,
              (decltype(command.environment){
                  {"MAGICK_CONFIGURE_PATH", (home_.config_dir() / "imagemagick").string()}}));
    EXPECT_TRUE(fs::is_regular_file(home_.config_dir() / "imagemagick/policy.xml"));

    const std::string png = (*outside_ / "secret.png").string();
    const std::vector<Foreign> cases = {
        {"drawing.jpg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"1600\" "
         "height=\"900\"><image xlink:href=\"" +
             png + "\" x=\"0\" y=\"0\" width=\"1600\" height=\"900\"/></svg>\n",
         "SVG"},
        {"script.jpg",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image>\n<read filename=\"" + png + "\" />\n</image>\n",
         "SVG"},
        {"pixels.png", "# ImageMagick pixel enumeration: 2,2,255,srgb\n0,0: (255,255,255)\n", "TXT"},
    };
    for (const Foreign& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = card_.write_file(c.name, c.content);
        std::vector<DataEntry> entries;
        const auto read = read_still_facts(magick(), file, entries, CAMERA, 42);
        ASSERT_FALSE(read) << "read as a picture";
        EXPECT_EQ(read.error().message(), refused_format_error(c.format).message());
        EXPECT_TRUE(entries.empty());
    }
    // Drawing commands under a camera's name are read as what the name says, and are not that: nothing
    // is drawn, and nothing is refused either.
    const fs::path drawing = card_.write_file(
        "drawing.JPG", "push graphic-context\nviewbox 0 0 1600 900\nimage over 0,0 1600,900 \"" + png +
                           "\"\n"
                           "pop graphic-context\n");
    std::vector<DataEntry> entries;
    EXPECT_TRUE(read_still_facts(magick(), drawing, entries, CAMERA, 42));
    EXPECT_TRUE(entries.empty());
}

// The words of a refusal count only where the tools say them, not where a file's name holds them.
TEST(OneFileReadsRefusal, IsReadFromTheToolsWordsNotFromTheFileName) {
    EXPECT_EQ(ffmpeg_refused_format("[hls @ 0x5589513c19c0] [error] Format not on whitelist 'mov'"), "hls");
    EXPECT_EQ(ffmpeg_refused_format("[concat @ 0x1] [error] Format not on whitelist 'mov'"), "concat");
    EXPECT_EQ(ffmpeg_refused_format("[error] /in/Format not on whitelist.mp4: Invalid argument"),
              std::nullopt);
    EXPECT_EQ(ffmpeg_refused_format("[info] Input #0, mov,mp4, from '/in/a.mp4':"), std::nullopt);
    // Once the input is open, the log repeats what the file holds (its tags): no refusal comes from there.
    FfmpegLogParser parser({});
    parser.feed("[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in/a.mp4':");
    parser.feed("[hls @ 0x1] [error] Format not on whitelist 'mov'");
    EXPECT_EQ(parser.refused_format(), std::nullopt);

    const std::string name = "/in/not allowed by the security policy `SVG'.jpg";
    EXPECT_EQ(imagemagick_refused_format("convert: insufficient image data in file `" + name + "' @ x", name),
              std::nullopt);
    EXPECT_EQ(
        imagemagick_refused_format("convert: attempt to perform an operation not allowed by the security "
                                   "policy `TXT' @ error/constitute.c/IsCoderAuthorized/426.\n",
                                   "/in/a.jpg"),
        "TXT");
}

struct RealFormat {
    const char* name;
    const char* codec_args;
};

// The facts of each file, made and read on a thread of its own (the tools take their time): what
// `read` returned, or the error of making the file.
template <class Make, class Read>
std::vector<Result<std::vector<DataEntry>>> made_and_read(const std::vector<fs::path>& files, Make make,
                                                          Read read) {
    std::vector<std::future<Result<std::vector<DataEntry>>>> runs;
    for (const fs::path& file : files) {
        runs.push_back(std::async(std::launch::async, [=]() -> Result<std::vector<DataEntry>> {
            try {
                make(file);
            } catch (const std::exception& error) {
                return fail(error.what());
            }
            std::vector<DataEntry> entries;
            if (auto done = read(file, entries); !done) return fail(done.error());
            return entries;
        }));
    }
    std::vector<Result<std::vector<DataEntry>>> results;
    for (auto& run : runs) results.push_back(run.get());
    return results;
}

// What cameras record, made by FFmpeg itself: every one still gives its codes.
TEST_F(OneFileReads, EveryCameraVideoFormatStillReads) {
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"clip.MP4", "-c:v libx264 -pix_fmt yuv420p"},
        {"clip.MOV", "-c:v libx264 -pix_fmt yuv420p"},
        {"clip.MTS", "-c:v libx264 -pix_fmt yuv420p -f mpegts"},
        {"clip.mkv", "-c:v libx264 -pix_fmt yuv420p"},
        {"clip.webm", "-c:v libvpx -b:v 2M -pix_fmt yuv420p"},
        {"clip.MPG", "-c:v mpeg2video -q:v 2 -f mpeg"},
        {"clip.wmv", "-c:v wmv2 -q:v 2 -f asf"},
        {"clip.m4v", "-c:v libx264 -pix_fmt yuv420p -f mp4"},
        {"clip.3gp", "-c:v libx264 -pix_fmt yuv420p -f 3gp"},
        {"clip.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p"},
    };
    std::vector<fs::path> files;
    for (const auto& [name, codec] : formats) files.push_back(card_ / name);
    const auto results = made_and_read(
        files,
        [&](const fs::path& file) {
            test::ClipSpec clip;
            for (const auto& [name, codec] : formats)
                if (name == file.filename()) clip.codec_args = codec;
            test::make_clock_clip(file, card_ / ("work-" + file.filename().string()), clip);
        },
        [](const fs::path& file, std::vector<DataEntry>& entries) {
            return read_video_facts("ffmpeg", file, entries, CAMERA, 5000);
        });
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        ASSERT_TRUE(results[i]) << results[i].error().full_report();
        EXPECT_EQ(results[i]->size(), 5u);
    }
}

TEST_F(OneFileReads, EveryCameraStillFormatStillReads) {
    std::vector<fs::path> files;
    for (const char* name : {"photo.JPG", "photo.png", "photo.tif", "photo.webp", "photo.bmp", "photo.gif"})
        files.push_back(card_ / name);
    // A camera's JPEG saved under another picture's extension still reads as what it holds.
    files.push_back(card_ / "renamed.png");
    const auto results = made_and_read(
        files,
        [&](const fs::path& file) {
            const fs::path made = file.stem() == "renamed" ? card_ / "work-renamed/photo.jpg" : file;
            test::make_code_still(made, card_ / ("work-" + file.filename().string()), "777-9");
            if (made != file) fs::copy_file(made, file);
        },
        [](const fs::path& file, std::vector<DataEntry>& entries) {
            return read_still_facts(magick(), file, entries, CAMERA, 42);
        });
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        ASSERT_TRUE(results[i]) << results[i].error().full_report();
        EXPECT_EQ(results[i]->size(), 1u);
    }
}

}  // namespace
}  // namespace lumo
