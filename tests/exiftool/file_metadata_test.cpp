/*
 * Checks how a file's creation time, device identity and single tags are read through a running
 * ExifTool child, and how a custom tag is written. One group of tests makes media with
 * ImageMagick, ffmpeg and ExifTool and asks the real program; the other feeds canned replies from
 * a scripted fake. A test prepares its file or fake first, then opens one process and passes it to
 * successive reads, so request counts add up over the test. Those counts pin which steps were
 * tried and where a search stopped, as well as the values found.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "exiftool/file_metadata.hpp"
#include "support/child_processes.hpp"
#include "support/fake_exiftool.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

// Held in milliseconds, as creation times are, while the modification time helpers below take and
// give whole seconds: 1682944496 s becomes 1682944496000.
constexpr std::uint64_t MAY_1_2023_123456 = 1682944496000;  // 2023-05-01 12:34:56 UTC

// Runs a command line of fixed texts and test-made paths (no outside input) to make fixtures.
void run_or_fail(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Makes a path one literal shell word, since the fixture commands go through std::system. A single
// quote cannot stand inside single quotes, so each one closes the quoting, adds an escaped quote
// and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (const char c : path.native()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Sets access and modification time to a whole second with zero nanoseconds, so that later
// comparisons can be exact. A failed assertion here returns from this helper only; the calling
// test is marked failed but goes on.
void set_modification_time(const std::filesystem::path& file, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::time_t modification_time(const std::filesystem::path& file) {
    // Zeroed first, so that the result does not come from uninitialised memory if the path cannot
    // be examined.
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mtim.tv_sec;
}

// GoogleTest builds a new fixture for each test, so no files carry over between tests. TZ is set
// while the members are constructed, before a test body can start a child, because a child takes
// its environment at its start.
class ExifToolFixture : public ::testing::Test {
protected:
    // Runs after the test body has returned and its local process objects are destroyed, so a
    // child still alive here was not ended by its owner's destructor.
    void TearDown() override { EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running"; }

    // Throws instead of asserting because GoogleTest's fatal assertions need a function returning
    // void. The exception ends the test body, and GoogleTest reports it as a failure.
    ExifToolProcess open() {
        auto process = open_exiftool();
        if (!process) throw std::runtime_error(process.error().full_report());
        return std::move(*process);
    }

    // A small red JPEG, tagged by ExifTool itself with `tag_args` (e.g. "-Make=Canon").
    std::filesystem::path jpeg(const std::string& name, const std::string& tag_args) {
        const auto file = dir_ / name;
        run_or_fail("convert -size 8x8 xc:red " + quoted(file));
        // The tag arguments enter the shell command as they are, so a caller must quote values
        // holding spaces. Without -overwrite_original, ExifTool would leave a backup copy beside
        // the file. Empty arguments skip this step and leave the picture as convert wrote it.
        if (!tag_args.empty()) run_or_fail("exiftool -q -overwrite_original " + tag_args + " " + quoted(file));
        return file;
    }

    // The file's wall-clock readings are written and read in UTC.
    test::ScopedEnv utc_{"TZ", "UTC"};
    test::TempDir dir_{"lumo-metadata-"};
};

TEST_F(ExifToolFixture, JpegGivesCameraIdentityAndCreationTime) {
    const auto file = jpeg("IMG_0001.JPG", "-Make=Canon '-Model=Canon EOS R5' -SerialNumber=0123 "
                                           "'-DateTimeOriginal=2023:05:01 12:34:56'");
    auto process = open();
    // The non-empty tag values are joined with hyphens, and the serial number keeps its leading
    // zero, so it is handled as text and not as the number 123.
    EXPECT_EQ(read_device_id(file, process), DeviceId(CameraId{"Canon-Canon EOS R5-0123"}));
    EXPECT_EQ(process.request_count(), 18u);  // every device tag, always
    EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
    // Three composite steps miss, DateTimeOriginal hits, its sub-second tag is read: five requests.
    EXPECT_EQ(process.request_count(), 18u + 5u);
}

TEST_F(ExifToolFixture, ASerialNumberAloneIsACameraUntilTheNameCarriesIt) {
    const auto file = jpeg("a.jpg", "-SerialNumber=4711");
    auto process = open();
    // With one value there is no hyphen to add. Digits that come from tags stay a CameraId,
    // whereas digits in a file name can become a ClientId, as DEVICE_ID17 does further down.
    EXPECT_EQ(read_device_id(file, process), DeviceId(CameraId{"4711"}));
}

// ExifTool composes SubSecDateTimeOriginal from the two tags written here, giving 12:34:56.789.
// The expected result ends in 000 and not 789: a fraction inside the date text is ignored, unlike
// one read from a separate sub-second tag.
TEST_F(ExifToolFixture, SubSecondCompositeDropsItsFraction) {
    const auto file = jpeg("b.jpg", "'-DateTimeOriginal=2023:05:01 12:34:56' -SubSecTimeOriginal=789");
    auto process = open();
    EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
    EXPECT_EQ(process.request_count(), 1u);  // SubSecDateTimeOriginal answers; no pair step is tried
}

TEST_F(ExifToolFixture, Mp4CreationTimeFromQuickTime) {
    const auto file = dir_ / "clip.mp4";
    // The trailing Z fixes the written time as UTC, so the expected instant does not depend on the
    // machine's time zone.
    run_or_fail("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=16x16:d=0.1 "
                "-metadata creation_time=2023-05-01T12:34:56Z " + quoted(file));
    auto process = open();
    EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
}

// The request names the tag with its group, Keys:CreationDate, but ExifTool's JSON labels the
// value CreationDate, so the lookup must drop the group. The +02:00 is not applied either: doing
// so would give 10:34:56 UTC, two hours before the expected value.
TEST_F(ExifToolFixture, KeysCreationDateIsFoundUnderItsBareName) {
    // ffmpeg writes zero QuickTime dates without creation_time: placeholders, skipped.
    const auto file = dir_ / "phone.mov";
    run_or_fail("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=16x16:d=0.1 " + quoted(file));
    run_or_fail("exiftool -q -overwrite_original '-Keys:CreationDate=2023:05:01 12:34:56+02:00' " + quoted(file));
    // Must follow the ExifTool call, which rewrites the file. A time in 2001 makes an unwanted
    // fall back to the modification time show up as a wrong result.
    set_modification_time(file, 1000000000);
    auto process = open();
    EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
}

TEST_F(ExifToolFixture, AFileWithoutDatesFallsBackToItsModificationTime) {
    const auto file = dir_.write_file("notes.txt", "no metadata here\n");
    set_modification_time(file, 1600000000);  // 2020-09-13 12:26:40 UTC
    auto process = open();
    // FileModifyDate is the last of the ten steps. ExifTool prints it as local time, so the
    // reading equals the UTC seconds times 1000 only because TZ is UTC.
    EXPECT_EQ(read_creation_time(file, process), 1600000000000u);
    EXPECT_EQ(process.request_count(), 10u);  // every step once: no date, so no sub-second tag
    // A file with no device tags is no error: it gets a CameraId with empty text.
    EXPECT_EQ(read_device_id(file, process), DeviceId(CameraId{""}));
}

TEST_F(ExifToolFixture, AProcessedNameCostsNoRequest) {
    struct Case {
        std::string name;
        DeviceId device;
        std::uint64_t millis;
    };
    // The device text lies between DEVICE_ID and TIMESTAMP, and the milliseconds run from there to
    // the hyphen. 17 and +17 both give ClientId 17, while 70000 stays camera text. Surrounding
    // spaces are trimmed, and an empty device part is accepted as an empty CameraId.
    const Case cases[] = {
        {"DEVICE_ID17TIMESTAMP1700000000000-clip.mp4", ClientId{17}, 1700000000000},
        {"DEVICE_ID+17TIMESTAMP1700000000000-clip.mp4", ClientId{17}, 1700000000000},
        {"DEVICE_ID70000TIMESTAMP1-clip.mp4", CameraId{"70000"}, 1},
        {"DEVICE_IDTIMESTAMP5-x.mp4", CameraId{""}, 5},
        {"DEVICE_ID Sony-ILCE-7SM3 TIMESTAMP42-C0001.MP4", CameraId{"Sony-ILCE-7SM3"}, 42},
        {"DEVICE_IDxTIMESTAMP42-notes..file", CameraId{"x"}, 42},
    };
    auto process = open();
    for (const auto& c : cases) {
        // The content holds no metadata, so the expected answers can come only from the name.
        const auto file = dir_.write_file(c.name, "x");
        EXPECT_EQ(read_device_id(file, process), c.device) << c.name;
        EXPECT_EQ(read_creation_time(file, process), c.millis) << c.name;
    }
    EXPECT_EQ(process.request_count(), 0u);
}

TEST_F(ExifToolFixture, ANameWithoutAUsableTimestampAsksTheTags) {
    // No digits follow TIMESTAMP, so the name gives no time and the date tag has to. The two
    // halves of the name are judged separately, which is why the device is still taken from it
    // below.
    const auto file = jpeg("DEVICE_ID17TIMESTAMP-clip.jpg", "'-DateTimeOriginal=2023:05:01 12:34:56'");
    auto process = open();
    EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
    EXPECT_GT(process.request_count(), 0u);
    EXPECT_EQ(read_device_id(file, process), DeviceId(ClientId{17}));  // the device markers still hold
}

TEST_F(ExifToolFixture, CustomTagIsWrittenAndTheModificationTimeKept) {
    const auto file = jpeg("to-import.jpg", "");
    set_modification_time(file, 1500000000);
    // Holds spaces, a dollar sign and a two-byte UTF-8 character, any of which could be altered on
    // the way in or out; the value must come back byte for byte.
    const std::string original = "/media/card/DCIM/100 CANON/IMG $1 \xC4\x80.JPG";
    auto process = open();
    ASSERT_TRUE(write_custom_tag(file, "OriginalFilePath", original, process).has_value());
    EXPECT_EQ(read_tag_text(process, file, "OriginalFilePath"), original);
    // Writing a tag rewrites the file, which would normally leave it with the current time, so the
    // old time has to be put back as part of the write.
    EXPECT_EQ(modification_time(file), 1500000000);
}

// The configuration lives in the per-user configuration folder: a temporary folder that cannot be
// written changes nothing, and a configuration that cannot be written costs only our tag's write.
TEST_F(ExifToolFixture, ReadsWorkWhateverCannotBeWrittenAndOnlyTheTagWriteReportsIt) {
    const auto file = jpeg("IMG_0002.JPG", "-Make=Canon '-DateTimeOriginal=2023:05:01 12:34:56'");
    // A regular file used as a parent folder makes creation beneath it fail even for root, where
    // withdrawn permissions would not.
    const auto blocker = dir_ / "a-file";
    std::ofstream(blocker) << "x";
    {
        // Inside this block the user folders are usable and only TMPDIR is not, so even the tag
        // write has to succeed.
        test::TempUserDirs home;
        test::ScopedEnv temp("TMPDIR", blocker.string());
        EXPECT_TRUE(exiftool_is_present());
        auto process = open();
        EXPECT_FALSE(process.config_error());
        EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
        EXPECT_TRUE(write_custom_tag(file, "OriginalFilePath", "/card/a.jpg", process).has_value());
    }
    test::ScopedEnv data_home("XDG_DATA_HOME", (blocker / "data").string());
    EXPECT_TRUE(exiftool_is_present());
    auto process = open();
    // Opening succeeds although the configuration could not be written. The process carries the
    // error along, and it surfaces only when a write needs the custom tag.
    ASSERT_TRUE(process.config_error());
    EXPECT_EQ(read_tag_text(process, file, "Make"), "Canon");
    EXPECT_EQ(read_creation_time(file, process), MAY_1_2023_123456);
    // Taken just before the write, to show that the failure is reported before any request goes to
    // ExifTool.
    const auto requests = process.request_count();
    const auto written = write_custom_tag(file, "OriginalFilePath", "/card/b.jpg", process);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(process.request_count(), requests) << "nothing sent";
    EXPECT_EQ(written.error().message(), "failed to write metadata tag 'XMP-custom:OriginalFilePath' to " + file.string());
    EXPECT_EQ(written.error().causes().at(0), "failed to write the ExifTool configuration");
}

TEST_F(ExifToolFixture, AWriteThatWritesNothingFailsNamingTagAndPath) {
    const auto file = jpeg("to-import.jpg", "");
    auto process = open();
    struct Case {
        std::filesystem::path path;
        std::string key;
        std::string tag;
    };
    // The key is turned into a valid tag name before use, with space and slash each becoming an
    // underscore: Scene Name/2 gives Scene_Name_2, and the error message shows that form. Both
    // cases share one process, so the first failure must leave it usable for the second.
    const Case cases[] = {
        {dir_ / "gone.jpg", "OriginalFilePath", "XMP-custom:OriginalFilePath"},  // no such file: an "Error:" line
        {file, "Scene Name/2", "XMP-custom:Scene_Name_2"},  // a tag ExifTool does not know: only a warning
    };
    for (const auto& c : cases) {
        const auto written = write_custom_tag(c.path, c.key, "v", process);
        ASSERT_FALSE(written.has_value()) << c.key;
        EXPECT_EQ(written.error().message(), "failed to write metadata tag '" + c.tag + "' to " + c.path.string());
        EXPECT_FALSE(written.error().causes().empty());
    }
}

TEST_F(ExifToolFixture, OddFileNamesAreReadAsThemselvesInOneRequestEach) {
    const auto tagged = jpeg("plain.jpg", "-Make=Canon");
    // In an ExifTool argument file a line break separates arguments, a leading # starts a comment
    // and -execute ends the request, so such names would be misread if passed on unchanged.
    const std::string names[] = {"we\nird.jpg", "tab\there.jpg", "back\\slash \"q\".jpg", "#hash.jpg",
                                 " lead.jpg", "-execute", "-if", "cr\r.jpg", "a$b@c.jpg"};
    // ExifTool resolves relative paths against its own current folder, which it takes from us at its start.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    auto process = open();
    // Restored at once, so that only the child stays in the test folder and a relative name below
    // is resolved by it alone.
    std::filesystem::current_path(cwd);
    for (const auto& name : names) {
        std::filesystem::copy_file(tagged, dir_ / name);
        const std::uint64_t before = process.request_count();
        EXPECT_EQ(read_tag_text(process, dir_ / name, "Make"), "Canon") << name;
        // Exactly one more request shows that an odd name neither splits a request in two nor
        // needs a second attempt.
        EXPECT_EQ(process.request_count(), before + 1) << name;
    }
    // Relative names that look like options or comments stay file names.
    EXPECT_EQ(read_tag_text(process, "-execute", "Make"), "Canon");
    // In the loop these names followed a folder path and so began with a slash. Here they are
    // passed bare, which puts the dash or # first.
    EXPECT_EQ(read_tag_text(process, "-if", "Make"), "Canon");
    EXPECT_EQ(read_tag_text(process, "#hash.jpg", "Make"), "Canon");
    // The process still answers in step.
    EXPECT_EQ(read_tag_text(process, dir_ / "-if", "Make"), "Canon");
}

TEST_F(ExifToolFixture, AMissingFileIsAFileNotFoundError) {
    auto process = open();
    const auto value = read_json_tag(process, dir_ / "missing.jpg", "Make");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message(), "file not found: " + (dir_ / "missing.jpg").string());
    // The text read gives no value both for a failed request and for an absent tag; a caller that
    // must tell them apart needs read_json_tag.
    EXPECT_EQ(read_tag_text(process, dir_ / "missing.jpg", "Make"), std::nullopt);
}

// Replies a real ExifTool gives rarely or never, through the scripted stand-in.
class ScriptedReplies : public ExifToolFixture {};

TEST_F(ScriptedReplies, ReadJsonTagTakesTheFirstObjectsMember) {
    // Must exist before open(), so that the process started is the fake. Being declared first, it
    // is also destroyed last, after the process using it. The script picks its reply by the third
    // argument, the path, which follows -json and the tag.
    test::FakeExifTool fake(R"PERL(
my %replies = (
    '/r/first'  => qq([{"Make":"A"},{"Make":"B"}]\n),
    '/r/none'   => qq([{"SourceFile":"x"}]\n),
    '/r/scalar' => qq([1]\n),
    '/r/empty-array' => qq([]\n),
    '/r/object' => qq({"Make":"A"}\n),
    '/r/two'    => qq([{"Make":"A"}][{"Make":"B"}]\n),
    '/r/text'   => qq(note [{"Make":"A"}]\n),
    '/r/garbage' => qq(garbage\n),
    '/r/empty'  => '',
    '/r/number' => qq([{"Make": 12.5}]\n),
    '/r/array'  => qq([{"Make": [ "a",  "b" ]}]\n),
    '/r/blank'  => qq([{"Make": " \\t "}]\n),
    '/r/null'   => qq([{"Make": null}]\n),
);
sub answer { my @args = @_; out($replies{$args[2]}); ready(); }
)PERL");
    auto process = open();
    struct Case {
        const char* path;
        bool ok;
        nlohmann::json value;
        std::optional<std::string> text;
    };
    // The whole output must be one JSON array with at least one element; text before it, a second
    // array after it or a bare object is an error. Only the first element counts, and a member it
    // lacks reads as a successful null. As text, a number or array becomes compact JSON, while
    // null and blank strings give no value.
    const Case cases[] = {
        {"/r/first", true, "A", "A"},
        {"/r/none", true, nullptr, std::nullopt},
        {"/r/scalar", true, nullptr, std::nullopt},
        {"/r/empty-array", false, nullptr, std::nullopt},
        {"/r/object", false, nullptr, std::nullopt},
        {"/r/two", false, nullptr, std::nullopt},
        {"/r/text", false, nullptr, std::nullopt},
        {"/r/garbage", false, nullptr, std::nullopt},
        {"/r/empty", false, nullptr, std::nullopt},
        {"/r/number", true, 12.5, "12.5"},
        {"/r/array", true, nlohmann::json::array({"a", "b"}), "[\"a\",\"b\"]"},
        {"/r/blank", true, " \t ", std::nullopt},
        {"/r/null", true, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = read_json_tag(process, c.path, "Make");
        EXPECT_EQ(value.has_value(), c.ok) << c.path;
        if (value && c.ok) {
            EXPECT_EQ(*value, c.value) << c.path;
        }
        EXPECT_EQ(read_tag_text(process, c.path, "Make"), c.text) << c.path;
    }
}

// Model loses its outer blanks and each inner run of blanks becomes one space, so it reads Canon
// EOS R5. Slash and colon in Artist become underscores, the bare number 123 is used as text, and
// the blank CameraType adds neither a part nor a hyphen.
TEST_F(ScriptedReplies, DeviceTagsAreAllReadInOrderAndJoined) {
    test::FakeExifTool fake(test::answer_with_tag_values({
        {"Make", "\"Canon\""},
        {"Model", "\" Canon  EOS\\tR5 \""},
        {"Artist", "\"a/b:c\""},
        {"SerialNumber", "123"},
        {"CameraType", "\"  \""},
        {"MachineID", "\"M\""},
    }));
    auto process = open();
    EXPECT_EQ(read_device_id("/in/clip.mp4", process), DeviceId(CameraId{"Canon-Canon EOS R5-a_b_c-123-M"}));
    const auto requests = fake.requests();
    // Fatal, because the loop below indexes the requests by position in DEVICE_TAGS.
    ASSERT_EQ(requests.size(), DEVICE_TAGS.size());
    for (std::size_t i = 0; i < DEVICE_TAGS.size(); ++i) {
        std::string tag_argument = "-";
        tag_argument += DEVICE_TAGS[i];
        EXPECT_EQ(requests[i], (std::vector<std::string>{"-json", tag_argument, "/in/clip.mp4"}));
    }
}

TEST_F(ScriptedReplies, CreationTimeStepsAndSubSeconds) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> tags;
        std::optional<std::uint64_t> millis;
        std::vector<std::string> asked;  // the tags read, in order
    };
    const std::vector<std::string> first_three = {"SubSecDateTimeOriginal", "SubSecCreateDate", "SubSecModifyDate"};
    // Puts the three composite tags in front of the given ones, since a search that gets past them
    // has asked for each.
    auto then = [&](std::vector<std::string> more) {
        auto all = first_three;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Sub-second text is read as decimal digits after the point and cut to milliseconds: 5 adds
    // 500, 05 adds 50 and 12345 adds 123. A JSON number or text that is not digits adds nothing,
    // though the tag is still asked for. DateTimeOriginal, CreateDate and ModifyDate each have
    // their own sub-second tag; TrackCreateDate has none. A date given as a bare number is passed
    // over, even 1682944496, which is the expected instant in seconds.
    const Case cases[] = {
        {"string 5", {{"DateTimeOriginal", "\"2023:05:01 12:34:56\""}, {"SubSecTimeOriginal", "\"5\""}},
         MAY_1_2023_123456 + 500, then({"DateTimeOriginal", "SubSecTimeOriginal"})},
        {"string 05", {{"DateTimeOriginal", "\"2023:05:01 12:34:56\""}, {"SubSecTimeOriginal", "\"05\""}},
         MAY_1_2023_123456 + 50, then({"DateTimeOriginal", "SubSecTimeOriginal"})},
        {"string 12345", {{"DateTimeOriginal", "\"2023:05:01 12:34:56\""}, {"SubSecTimeOriginal", "\"12345\""}},
         MAY_1_2023_123456 + 123, then({"DateTimeOriginal", "SubSecTimeOriginal"})},
        {"number 5", {{"DateTimeOriginal", "\"2023:05:01 12:34:56\""}, {"SubSecTimeOriginal", "5"}},
         MAY_1_2023_123456, then({"DateTimeOriginal", "SubSecTimeOriginal"})},
        {"not a number", {{"DateTimeOriginal", "\"2023:05:01 12:34:56\""}, {"SubSecTimeOriginal", "\"x1\""}},
         MAY_1_2023_123456, then({"DateTimeOriginal", "SubSecTimeOriginal"})},
        {"digitized", {{"CreateDate", "\"2023:05:01 12:34:56\""}, {"SubSecTimeDigitized", "\"25\""}},
         MAY_1_2023_123456 + 250, then({"DateTimeOriginal", "CreateDate", "SubSecTimeDigitized"})},
        {"placeholder skipped",
         {{"DateTimeOriginal", "\"0000:00:00 00:00:00\""}, {"ModifyDate", "\"2023:05:01 12:34:56\""}},
         MAY_1_2023_123456, then({"DateTimeOriginal", "CreateDate", "ModifyDate", "SubSecTime"})},
        {"number is no date", {{"MediaCreateDate", "1682944496"}, {"TrackCreateDate", "\"2023:05:01 12:34:56\""}},
         MAY_1_2023_123456,
         then({"DateTimeOriginal", "CreateDate", "ModifyDate", "MediaCreateDate", "TrackCreateDate"})},
        {"first step wins", {{"SubSecDateTimeOriginal", "\"2023:05:01 12:34:56.789+02:00\""}},
         MAY_1_2023_123456, {"SubSecDateTimeOriginal"}},
        {"nothing", {}, std::nullopt,
         then({"DateTimeOriginal", "CreateDate", "ModifyDate", "MediaCreateDate", "TrackCreateDate",
               "Keys:CreationDate", "FileModifyDate"})},
    };
    for (const auto& c : cases) {
        // A new fake for each case starts with an empty request log, so the order compared below
        // belongs to this case alone.
        test::FakeExifTool fake(test::answer_with_tag_values(c.tags));
        auto process = open();
        const auto millis = read_creation_time("/in/clip.mp4", process);
        if (c.millis) {
            EXPECT_EQ(millis, *c.millis) << c.label;
        } else {
            // Unlike a real file, the fake has no FileModifyDate to offer, so the search can run
            // out of steps and return an error.
            ASSERT_FALSE(millis.has_value()) << c.label;
            EXPECT_EQ(millis.error().message(), "No creation time found in /in/clip.mp4");
        }
        std::vector<std::string> asked;
        // The second argument of a request is the tag with its dash, which is cut off to compare
        // plain tag names.
        for (const auto& request : fake.requests()) asked.push_back(request.at(1).substr(1));
        EXPECT_EQ(asked, c.asked) << c.label;
    }
}

}  // namespace
}  // namespace lumo
