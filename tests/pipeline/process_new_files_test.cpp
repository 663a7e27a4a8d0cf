// Processing new files end to end: real ExifTool, FFmpeg and ImageMagick on files made at test time.
#include "pipeline/process_new_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "pipeline/process_files.hpp"
#include "support/child_processes.hpp"
#include "support/fake_bin.hpp"
#include "support/fake_exiftool.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// 2023-05-01 12:34:56 and 12:00:00 as camera wall-clock times.
constexpr std::uint64_t CLIP_CREATED = 1682944496000;
constexpr std::uint64_t PHOTO_CREATED = 1682942400000;

// The "magick" shim next to the executable, found first as the program finds it there.
test::ScopedEnv with_magick_shim() {
    const char* path = std::getenv("PATH");
    return test::ScopedEnv("PATH", test::exe_dir().string() + ":" + (path ? path : ""));
}

// A fact journal of its own beside the unsorted folder.
FactJournal journal_beside(const fs::path& unsorted) {
    return FactJournal(unsorted.parent_path() / "config" / "timeline.json");
}

// The record as the task's start leaves it.
TaskProgress started_progress() {
    TaskProgress progress("starting thread", 0);
    progress.set_position(1);
    return progress;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ProcessNewFiles, ReadsCodesFromClipsStillsAndTextsThenMovesEveryFile) {
    TempDir dir;
    const auto path = with_magick_shim();
    const fs::path input = dir / "INPUT";
    const fs::path unsorted = dir / "UNSORTED";
    fs::create_directories(unsorted);
    const fs::path clip = input / "clip.mp4";
    test::ClipSpec recipe;
    recipe.creation_time = "2023-05-01T12:34:56Z";
    test::make_clock_clip(clip, dir / "work", recipe);
    test::write_tags(clip, {"-Make=Lumo", "-Model=Cam1"});
    const fs::path photo = input / "photo.JPG";
    test::make_code_still(photo, dir / "work", "777-9");
    test::write_tags(photo, {"-Make=Lumo", "-Model=Still", "-DateTimeOriginal=2023:05:01 12:00:00"});
    const fs::path notes = dir.write_file("INPUT/notes.txt", "5,100,productionName,Night Shoot\n");

    Timeline timeline = empty_timeline();
    const DataEntry earlier{DeviceTime{1, ClientId{1}}, SceneName{"kept"}};
    timeline.entries.insert(earlier);
    TaskProgress progress = started_progress();
    PoolHandle pool = new_command_pool();
    pool.owner = 77;
    auto result = process_new_files({clip, photo, notes}, unsorted, std::move(timeline), progress, pool,
                                    journal_beside(unsorted));
    ASSERT_TRUE(result) << result.error().full_report();

    EXPECT_TRUE(result->new_files.empty());
    EXPECT_EQ(result->unsorted_folder, unsorted);
    EXPECT_EQ(progress.position(), 4u);
    EXPECT_EQ(progress.total(), 3u);

    const DeviceId cam1 = CameraId{"Lumo-Cam1"};
    const DeviceId still = CameraId{"Lumo-Still"};
    const fs::path moved_clip = unsorted / ("DEVICE_IDLumo-Cam1TIMESTAMP" + std::to_string(CLIP_CREATED) + "-clip.mp4");
    const fs::path moved_photo =
        unsorted / ("DEVICE_IDLumo-StillTIMESTAMP" + std::to_string(PHOTO_CREATED) + "-photo.JPG");
    DataEntrySet expected;
    expected.insert(earlier);
    for (std::uint64_t k = 0; k < 5; ++k) {
        expected.insert(DataEntry{DeviceTime{1000 + k, ClientId{3}},
                                  ClockOffset{DeviceTime{CLIP_CREATED + 100 * k, cam1}}});
    }
    expected.insert(DataEntry{DeviceTime{777, ClientId{9}}, ClockOffset{DeviceTime{PHOTO_CREATED, still}}});
    expected.insert(DataEntry{DeviceTime{100, ClientId{5}}, ProductionName{"Night Shoot"}});
    expected.insert(DataEntry{DeviceTime{CLIP_CREATED, cam1}, MediaCreated{moved_clip}});
    expected.insert(DataEntry{DeviceTime{PHOTO_CREATED, still}, MediaCreated{moved_photo}});
    // The settings text is moved too, under the time and device ExifTool gives it.
    for (const DataEntry& entry : result->timeline.entries) {
        const auto* media = std::get_if<MediaCreated>(&entry.val);
        if (media && media->path.filename().string().ends_with("-notes.txt")) expected.insert(entry);
    }
    EXPECT_EQ(result->timeline.entries, expected);

    EXPECT_TRUE(files_in(input).empty());
    EXPECT_TRUE(fs::exists(moved_clip));
    EXPECT_TRUE(fs::exists(moved_photo));
    EXPECT_EQ(files_in(unsorted).size(), 3u);

    pool = {};  // the resting ExifTool processes shut down with the pool
    EXPECT_TRUE(test::child_pids().empty());
}

TEST(ProcessNewFiles, NeverReplacesAFileInTheUnsortedFolder) {
    TempDir dir;
    const auto path = with_magick_shim();
    const fs::path unsorted = dir / "UNSORTED";
    // Names that carry the markers need no metadata: the device and time come from the name.
    const fs::path marked = dir.write_file("INPUT/DEVICE_IDXTIMESTAMP42-clip.mov", "first clip");
    const fs::path readme = dir.write_file("INPUT/DEVICE_ID7TIMESTAMP5-README", "readme");
    const fs::path taken = dir.write_file("INPUT/DEVICE_IDXTIMESTAMP43-take.mov", "new take");
    dir.write_file("UNSORTED/DEVICE_IDXTIMESTAMP43-DEVICE_IDXTIMESTAMP43-take.mov", "earlier take");

    TaskProgress progress = started_progress();
    auto result = process_new_files({marked, readme, taken}, unsorted, empty_timeline(), progress,
                                    new_command_pool(), journal_beside(unsorted));
    ASSERT_TRUE(result) << result.error().full_report();

    const fs::path moved_marked = unsorted / "DEVICE_IDXTIMESTAMP42-DEVICE_IDXTIMESTAMP42-clip.mov";
    const fs::path moved_readme = unsorted / "DEVICE_ID7TIMESTAMP5-DEVICE_ID7TIMESTAMP5-README..file";
    const fs::path blocked = unsorted / "DEVICE_IDXTIMESTAMP43-DEVICE_IDXTIMESTAMP43-take.mov";
    EXPECT_EQ(read_file(moved_marked), "first clip");
    EXPECT_EQ(read_file(moved_readme), "readme");
    EXPECT_EQ(read_file(blocked), "earlier take");
    EXPECT_EQ(read_file(taken), "new take");
    EXPECT_EQ(progress.label(), std::string(ALREADY_IN_UNSORTED_LABEL) + blocked.filename().string());
    // The file left in the input folder is told, and comes back as the one new file.
    ASSERT_FALSE(result->left_in_input);
    EXPECT_EQ(result->left_in_input.error().message(), "1 of 3 files were not processed");
    EXPECT_EQ(result->left_in_input.error().causes(),
              std::vector<std::string>{taken.string() + ": " + ALREADY_IN_UNSORTED_LABEL +
                                       blocked.filename().string()});
    EXPECT_EQ(result->new_files, std::vector<fs::path>{taken});

    DataEntrySet expected;
    expected.insert(DataEntry{DeviceTime{42, CameraId{"X"}}, MediaCreated{moved_marked}});
    expected.insert(DataEntry{DeviceTime{5, ClientId{7}}, MediaCreated{moved_readme}});
    expected.insert(DataEntry{DeviceTime{43, CameraId{"X"}}, MediaCreated{blocked}});
    EXPECT_EQ(result->timeline.entries, expected);
    // README has no type: it raised no position; the two others did.
    EXPECT_EQ(progress.position(), 3u);
}

// Each clip of a run that fills the unsorted folder takes 16 pages of it.
constexpr std::size_t CLIP_BYTES = 64 * 1024;

// The unsorted folder runs out of space half-way: the clips that do not fit stay whole in the input folder
// and are named, nothing half-made is left, the clips that moved keep their facts, and the run's values
// go back with the left-over clips as the new files. Once space is freed, the next run makes the very tree
// and facts of a run that never ran out of space.
TEST(ProcessNewFiles, AFullUnsortedFolderLeavesTheRestInTheInputFolderAndTheRerunFinishesTheTree) {
    TempDir dir;
    const auto path = with_magick_shim();
    const fs::path unsorted = dir / "UNSORTED";
    test::SmallTmpfs space(unsorted, 3 * CLIP_BYTES + CLIP_BYTES / 2);
    if (!space.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // Names that carry the markers need no metadata: the device and time come from the name.
    std::vector<fs::path> clips;
    std::vector<std::string> expected_names;
    DataEntrySet expected_facts;
    for (int k = 0; k < 6; ++k) {
        const std::string name =
            "DEVICE_IDCamTIMESTAMP" + std::to_string(k) + "-clip" + std::to_string(k) + ".jpg";
        clips.push_back(dir.write_file("INPUT/" + name, std::string(CLIP_BYTES, static_cast<char>('a' + k))));
        expected_names.push_back(name.substr(0, name.find('-') + 1) + name);
        expected_facts.insert(DataEntry{DeviceTime{static_cast<std::uint64_t>(k), CameraId{"Cam"}},
                                        MediaCreated{unsorted / expected_names.back()}});
    }

    TaskProgress progress = started_progress();
    auto first = process_new_files(clips, unsorted, empty_timeline(), progress, new_command_pool(),
                                   journal_beside(unsorted));
    ASSERT_TRUE(first) << first.error().full_report();
    ASSERT_FALSE(first->left_in_input);
    EXPECT_EQ(first->left_in_input.error().message(), "3 of 6 files were not processed");
    ASSERT_EQ(first->left_in_input.error().causes().size(), 3u);
    for (int k = 3; k < 6; ++k) {
        EXPECT_TRUE(first->left_in_input.error().causes()[k - 3].starts_with(clips[k].string() + ": "))
            << first->left_in_input.error().causes()[k - 3];
        EXPECT_EQ(read_file(clips[k]), std::string(CLIP_BYTES, static_cast<char>('a' + k)));
    }
    EXPECT_EQ(first->new_files, std::vector<fs::path>(clips.begin() + 3, clips.end()));
    EXPECT_EQ(files_in(unsorted), std::vector<fs::path>(expected_names.begin(), expected_names.begin() + 3));
    DataEntrySet moved;
    for (const DataEntry& fact : expected_facts) {
        if (fs::exists(std::get<MediaCreated>(fact.val).path)) moved.insert(fact);
    }
    EXPECT_EQ(first->timeline.entries, moved);

    ASSERT_TRUE(space.resize(16 * CLIP_BYTES));
    auto rerun = process_new_files(first->new_files, unsorted, std::move(first->timeline), progress,
                                   new_command_pool(), journal_beside(unsorted));
    ASSERT_TRUE(rerun);
    ASSERT_TRUE(rerun->left_in_input) << rerun->left_in_input.error().full_report();
    EXPECT_TRUE(rerun->new_files.empty());
    EXPECT_EQ(files_in(unsorted), std::vector<fs::path>(expected_names.begin(), expected_names.end()));
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(read_file(unsorted / expected_names[k]),
                  std::string(CLIP_BYTES, static_cast<char>('a' + k)));
    }
    EXPECT_EQ(rerun->timeline.entries, expected_facts);
    EXPECT_TRUE(files_in(dir / "INPUT").empty());
}

// What a processing run leaves: the names in the unsorted folder, and the facts with the unsorted
// folder taken out of their paths, so that runs in two folders compare.
struct RunTree {
    std::vector<fs::path> unsorted;
    std::vector<fs::path> input;
    std::set<std::pair<DataEntry, fs::path>> facts;
    friend bool operator==(const RunTree&, const RunTree&) = default;
};

RunTree run_tree(const fs::path& root, const ProcessedFiles& processed) {
    RunTree tree{files_in(root / "UNSORTED"), files_in(root / "INPUT"), {}};
    for (const DataEntry& fact : processed.timeline.entries) {
        const auto* media = std::get_if<MediaCreated>(&fact.val);
        if (!media) continue;
        tree.facts.insert({DataEntry{fact.time, MediaCreated{}}, media->path.filename()});
    }
    return tree;
}

// Copies of one tagged still under four names, processed in `root`; `pool` may end processes under it.
RunTree process_stills(const fs::path& root, const fs::path& still, const PoolHandle& pool) {
    std::vector<fs::path> files;
    fs::create_directories(root / "UNSORTED");
    fs::create_directories(root / "INPUT");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        files.push_back(root / "INPUT" / name);
        fs::copy_file(still, files.back());
    }
    TaskProgress progress = started_progress();
    auto processed = process_new_files(files, root / "UNSORTED", empty_timeline(), progress, pool,
                                       journal_beside(root / "UNSORTED"));
    EXPECT_TRUE(processed);
    if (!processed) return {};
    EXPECT_TRUE(processed->left_in_input) << processed->left_in_input.error().full_report();
    return run_tree(root, *processed);
}

// One pooled ExifTool, killed by its process id just before a worker's first request to it: the reads
// go to a new process, and the tree is the one of a run without the kill.
TEST(ProcessNewFiles, APooledExifToolKilledBeforeARequestLeavesTheTreeOfARunWithoutTheKill) {
    TempDir dir;
    const auto path = with_magick_shim();
    const fs::path still = dir / "still.jpg";
    test::run_tool("convert", {"-size", "8x8", "xc:gray", still.string()});
    test::write_tags(
        still, {"-Make=Lumo", "-Model=Cam1", "-SerialNumber=0042", "-DateTimeOriginal=2023:05:01 12:00:00"});

    const RunTree calm = process_stills(dir / "calm", still, new_command_pool());
    ASSERT_EQ(calm.unsorted.size(), 4u);
    ASSERT_EQ(calm.unsorted[0],
              "DEVICE_IDLumo-Cam1-0042TIMESTAMP" + std::to_string(PHOTO_CREATED) + "-a.jpg");

    PoolHandle pool = new_command_pool();
    pool.owner = 3;
    int takes = 0;
    pool.pool->lock()->take_observer = [&takes](ExifToolProcess& process) {
        if (++takes == 2) test::kill_and_wait_until_ended(process.pid());
    };
    EXPECT_EQ(process_stills(dir / "killed", still, pool), calm);
    EXPECT_GE(takes, 3);
}

// An ExifTool that ends between two tag reads of one file (here: when first asked for the serial number)
// must not make the tags it never answered look absent: the file is read again on a new process, and
// every file is named by its whole device.
TEST(ProcessNewFiles, AnExifToolEndingBetweenTwoTagsOfAFileLeavesEveryDeviceWhole) {
    TempDir dir;
    const auto path = with_magick_shim();
    std::string answer = test::answer_with_tag_values({{"Make", "\"Lumo\""},
                                                       {"Model", "\"Cam1\""},
                                                       {"SerialNumber", "\"0042\""},
                                                       {"DateTimeOriginal", "\"2023:05:01 12:00:00\""}});
    answer.replace(answer.find("sub answer {"), 12, "sub tag_answer {");
    answer += R"PERL(
sub answer {
    if ($_[1] eq '-SerialNumber' && !-e "$dir/ended") { open(my $mark, '>', "$dir/ended"); close $mark; exit 0; }
    tag_answer(@_);
}
)PERL";
    test::FakeExifTool exiftool(answer);
    const fs::path unsorted = dir / "UNSORTED";
    fs::create_directories(unsorted);
    std::vector<fs::path> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        files.push_back(dir.write_file(fs::path("INPUT") / name, name));

    TaskProgress progress = started_progress();
    auto processed = process_new_files(files, unsorted, empty_timeline(), progress, new_command_pool(),
                                       journal_beside(unsorted));
    ASSERT_TRUE(processed) << processed.error().full_report();
    EXPECT_TRUE(processed->left_in_input) << processed->left_in_input.error().full_report();
    const std::string prefix = "DEVICE_IDLumo-Cam1-0042TIMESTAMP" + std::to_string(PHOTO_CREATED) + "-";
    EXPECT_EQ(files_in(unsorted),
              (std::vector<fs::path>{prefix + "a.jpg", prefix + "b.jpg", prefix + "c.jpg"}));
}

// A name longer than the file system allows moves with its old stem cut short; one that cannot fit even
// so (a camera whose Artist tag is 244 characters long) stays in the input folder and is named.
// A file whose frames cannot be read (here: no ImageMagick to be found) is not moved without its codes, since
// no step reads a file again once it is in the unsorted folder: it stays in the input folder, told, and the
// run after ImageMagick is back reads its code and moves it.
TEST(ProcessNewFiles, AFileWhoseFramesCannotBeReadStaysForTheNextRun) {
    TempDir dir;
    ASSERT_TRUE(ffmpeg_formats());
    const fs::path unsorted = dir / "UNSORTED";
    fs::create_directories(unsorted);
    const fs::path photo = dir / "INPUT" / "DEVICE_IDCamTIMESTAMP5-photo.jpg";
    test::make_code_still(photo, dir / "work", "777-9");
    const std::string photo_bytes = read_file(photo);
    TaskProgress progress = started_progress();
    {
        test::FakeExifTool exiftool(test::answer_with_tag_values({}));
        const std::string path_value = std::getenv("PATH");
        const test::ScopedEnv path("PATH", path_value.substr(0, path_value.find(':')));
        auto first = process_new_files({photo}, unsorted, empty_timeline(), progress, new_command_pool(),
                                       journal_beside(unsorted));
        ASSERT_TRUE(first) << first.error().full_report();
        ASSERT_FALSE(first->left_in_input);
        EXPECT_EQ(first->left_in_input.error().message(), "1 of 1 files were not processed");
        ASSERT_EQ(first->left_in_input.error().causes().size(), 1u);
        EXPECT_NE(first->left_in_input.error().causes()[0].find("magick"), std::string::npos)
            << first->left_in_input.error().causes()[0];
        EXPECT_EQ(first->new_files, std::vector<fs::path>{photo});
        EXPECT_TRUE(first->timeline.entries.empty());
        EXPECT_EQ(read_file(photo), photo_bytes);
        EXPECT_TRUE(files_in(unsorted).empty());
    }
    const auto path = with_magick_shim();
    auto rerun = process_new_files({photo}, unsorted, empty_timeline(), progress, new_command_pool(),
                                   journal_beside(unsorted));
    ASSERT_TRUE(rerun) << rerun.error().full_report();
    ASSERT_TRUE(rerun->left_in_input) << rerun->left_in_input.error().full_report();
    EXPECT_EQ(files_in(unsorted),
              std::vector<fs::path>{"DEVICE_IDCamTIMESTAMP5-" + photo.filename().string()});
    EXPECT_TRUE(std::ranges::any_of(rerun->timeline.entries, [](const DataEntry& fact) {
        return std::holds_alternative<ClockOffset>(fact.val) && fact.time == DeviceTime{777, ClientId{9}};
    }));
}

TEST(ProcessNewFiles, LongNamesMoveCutShortAndNamesThatCannotFitAreTold) {
    TempDir dir;
    const auto path = with_magick_shim();
    const fs::path unsorted = dir / "UNSORTED";
    fs::create_directories(unsorted);
    const std::string long_stem(251, 'a');
    const fs::path long_name =
        dir.write_file("INPUT/DEVICE_IDXTIMESTAMP42-" + long_stem.substr(22) + ".mov", "long");
    TaskProgress progress = started_progress();
    auto processed = process_new_files({long_name}, unsorted, empty_timeline(), progress, new_command_pool(),
                                       journal_beside(unsorted));
    ASSERT_TRUE(processed);
    EXPECT_TRUE(processed->left_in_input) << processed->left_in_input.error().full_report();
    const std::string cut = "DEVICE_IDXTIMESTAMP42-" + long_name.stem().string().substr(0, 229) + ".mov";
    EXPECT_EQ(files_in(unsorted), std::vector<fs::path>{cut});
    EXPECT_EQ(read_file(unsorted / cut), "long");

    test::FakeExifTool exiftool(
        test::answer_with_tag_values({{"Make", "\"Lumo\""},
                                      {"Artist", "\"" + std::string(244, 'A') + "\""},
                                      {"DateTimeOriginal", "\"2023:05:01 12:00:00\""}}));
    const fs::path clip = dir.write_file("INPUT/clip.jpg", "clip");
    auto told = process_new_files({clip}, unsorted, empty_timeline(), progress, new_command_pool(),
                                  journal_beside(unsorted));
    ASSERT_TRUE(told);
    ASSERT_FALSE(told->left_in_input);
    EXPECT_EQ(told->left_in_input.error().message(), "1 of 1 files were not processed");
    EXPECT_TRUE(told->left_in_input.error().causes()[0].starts_with(clip.string() + ": " +
                                                                    std::string(NAME_TOO_LONG_ERROR)))
        << told->left_in_input.error().causes()[0];
    EXPECT_EQ(read_file(clip), "clip");
    EXPECT_TRUE(told->timeline.entries.empty());
}

TEST(ProcessNewFiles, AnEmptyListTakesAndGivesBackOneProcess) {
    TaskProgress progress = started_progress();
    Timeline timeline = empty_timeline();
    timeline.entries.insert(DataEntry{DeviceTime{1, ClientId{1}}, IsMaster{true}});
    const Timeline before = clone_timeline(timeline);
    PoolHandle pool = new_command_pool();
    pool.owner = 5;
    auto result =
        process_new_files({}, "/nowhere", std::move(timeline), progress, pool, journal_beside("/nowhere"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->timeline, before);
    EXPECT_EQ(progress.total(), 0u);
    EXPECT_EQ(progress.position(), 1u);
    EXPECT_EQ(progress.label(), "finished processing files");
    auto contents = pool.pool->lock();
    ASSERT_EQ(contents->exiftool.size(), 1u);
    EXPECT_TRUE(contents->exiftool[0].process.has_value());
    EXPECT_EQ(contents->exiftool[0].owner, 5u);
}

TEST(ProcessNewFiles, WithoutExifToolNothingIsMovedAndTheRunFails) {
    TempDir dir;
    test::FakeBin empty;
    const auto path = empty.only_on_path();
    const fs::path notes = dir.write_file("INPUT/notes.txt", "5,100,isMaster,true\n");
    const fs::path clip = dir.write_file("INPUT/clip.mov", "clip");
    TaskProgress progress = started_progress();
    auto result = process_new_files({notes, clip}, dir / "UNSORTED", empty_timeline(), progress,
                                    new_command_pool(), journal_beside(dir / "UNSORTED"));
    EXPECT_FALSE(result);
    EXPECT_EQ(read_file(notes), "5,100,isMaster,true\n");
    EXPECT_EQ(read_file(clip), "clip");
    EXPECT_EQ(progress.position(), 3u);
}

TEST(ProcessFile, NamesAndKindsDecideWhatIsRead) {
    TempDir dir;
    test::FakeBin empty;
    const auto path = empty.only_on_path();  // no ExifTool, FFmpeg or ImageMagick
    TaskProgress progress("", 0);
    const PoolHandle pool = new_command_pool();

    auto no_name = process_file("/", progress, pool);
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error().message(), "file has no filename");
    auto no_type = process_file(dir / "README", progress, pool);
    ASSERT_FALSE(no_type);
    EXPECT_EQ(no_type.error().message(), "file has no type");
    EXPECT_EQ(progress.position(), 0u);
    EXPECT_EQ(progress.label(), "");

    // A settings text needs no ExifTool.
    auto notes = process_file(dir.write_file("notes.txt", "5,100,productionName,Night Shoot\n"), progress, pool);
    ASSERT_TRUE(notes);
    EXPECT_EQ(*notes, (std::vector<DataEntry>{DataEntry{DeviceTime{100, ClientId{5}}, ProductionName{"Night Shoot"}}}));
    EXPECT_EQ(progress.label(), "processing: \"notes.txt\"");
    EXPECT_EQ(progress.position(), 1u);

    // Upper case is no settings text: it needs ExifTool like any other file.
    EXPECT_FALSE(process_file(dir.write_file("NOTES.TXT", "5,100,productionName,Night Shoot\n"), progress, pool));
    EXPECT_EQ(progress.position(), 2u);
    EXPECT_FALSE(process_file(dir.write_file("we\"ird\n.jpg", "x"), progress, pool));
    EXPECT_EQ(progress.label(), "processing: \"we\\\"ird\\n.jpg\"");
}

TEST(ProcessFile, WithoutFfmpegOrImageMagickAReadableFileFailsAndCounts) {
    TempDir dir;
    // The format set of the run comes from the real FFmpeg; then only a stand-in ExifTool can be found,
    // which answers no tag (the marked names give device and time).
    ASSERT_TRUE(ffmpeg_formats());
    test::FakeExifTool exiftool(test::answer_with_tag_values({}));
    const std::string path_value = std::getenv("PATH");
    const test::ScopedEnv path("PATH", path_value.substr(0, path_value.find(':')));
    TaskProgress progress("", 0);
    const PoolHandle pool = new_command_pool();
    EXPECT_FALSE(process_file(dir.write_file("DEVICE_ID1TIMESTAMP5-a.mov", "x"), progress, pool));
    EXPECT_FALSE(process_file(dir.write_file("DEVICE_ID1TIMESTAMP5-b.jpg", "x"), progress, pool));
    EXPECT_EQ(progress.position(), 2u);
}

// Camcorders write AVCHD (.MTS); other cameras Matroska, MPEG program and transport streams. The same
// clip in each of them gives the very facts of the .mp4; an extension FFmpeg knows nothing of stays a
// still, and ImageMagick finds no picture in it.
TEST(ProcessFile, CamcorderAndOtherVideoContainersGiveTheClockFactsOfTheMp4) {
    TempDir dir;
    const auto path = with_magick_shim();
    // Marked names give every copy the same camera and creation time, whatever its container holds.
    const auto named = [&](const std::string& extension) {
        return dir / ("DEVICE_IDCamTIMESTAMP5000-clip." + extension);
    };
    const fs::path mp4 = named("mp4");
    test::make_clock_clip(mp4, dir / "work", test::ClipSpec{});
    // A program stream holds MPEG video, so the .mpg is encoded again; the others take the stream as it is.
    const std::vector<std::pair<std::string, std::vector<std::string>>> remuxes = {
        {"MTS", {"-c", "copy", "-f", "mpegts"}},
        {"mkv", {"-c", "copy"}},
        {"mpg", {"-c:v", "mpeg2video", "-q:v", "2"}},
        {"ts", {"-c", "copy"}}};
    for (const auto& [extension, format] : remuxes) {
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-i", mp4.string()};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(named(extension).string());
        test::run_tool("ffmpeg", args);
    }
    fs::copy_file(mp4, named("xyz"));

    TaskProgress progress("", 0);
    const PoolHandle pool = new_command_pool();
    auto from_mp4 = process_file(mp4, progress, pool);
    ASSERT_TRUE(from_mp4) << from_mp4.error().full_report();
    std::vector<DataEntry> expected;
    for (std::uint64_t k = 0; k < 5; ++k) {
        expected.push_back(DataEntry{DeviceTime{1000 + k, ClientId{3}},
                                     ClockOffset{DeviceTime{5000 + 100 * k, CameraId{"Cam"}}}});
    }
    EXPECT_EQ(*from_mp4, expected);
    for (const auto& [extension, format] : remuxes) {
        auto facts = process_file(named(extension), progress, pool);
        ASSERT_TRUE(facts) << extension << ": " << facts.error().full_report();
        EXPECT_EQ(*facts, expected) << extension;
    }
    auto from_xyz = process_file(named("xyz"), progress, pool);
    ASSERT_TRUE(from_xyz) << from_xyz.error().full_report();
    EXPECT_TRUE(from_xyz->empty());
    EXPECT_EQ(progress.position(), 6u);
}

}  // namespace
}  // namespace lumo
