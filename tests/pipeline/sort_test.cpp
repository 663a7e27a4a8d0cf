#include "pipeline/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>

#include "support/scoped_env.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t T0 = 1699920000000;  // 14-11-2023 00:00 UTC
const ClientId CLIENT{7};
constexpr const char* DAY = "14-11-2023 +00_00";

// The sort options with the level flags as given.
SaveLocationOptions levels(bool file_type, bool date, bool scene, bool take, bool device = true) {
    SaveLocationOptions options;
    options.file_type = file_type;
    options.date = date;
    options.scene = scene;
    options.take = take;
    options.device = device;
    return options;
}

// The regular files under a folder as "relative path=content", sorted.
std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) {
            files.push_back(fs::relative(item.path(), root).string() + "=" + test::read_file(item.path()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A shoot on one client (ClientId 7) and camera "CamA", whose clock reads 4000 ms ahead of the client's:
// facts stated in client time land at that time on the common line.
class SortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::tzset();
        progress_.set_position(1);  // the task's start has counted one already
        sighting(T0 + 1000, "CamA", T0 + 5000);
        sighting(T0 + 2000, "CamA", T0 + 6000);
    }
    void TearDown() override {
        utc_.reset();
        ::tzset();
    }

    void sighting(std::uint64_t client_time, const std::string& camera, std::uint64_t camera_time) {
        timeline_.entries.insert(DataEntry{{client_time, CLIENT}, ClockOffset{{camera_time, CameraId{camera}}}});
    }
    // A setting announced by the client at its own clock reading.
    void announce(std::uint64_t client_time, EntryValue value) {
        timeline_.entries.insert(DataEntry{{client_time, CLIENT}, std::move(value)});
    }
    // A processed recording of `camera` in the unsorted folder, with its fact.
    fs::path record(const std::string& camera, std::uint64_t camera_time, const std::string& original,
                    const std::string& content) {
        const fs::path file = dir_.write_file(fs::path("unsorted") / processed_file_name(camera, camera_time, original),
                                              content);
        timeline_.entries.insert(DataEntry{{camera_time, CameraId{camera}}, MediaCreated{file}});
        return file;
    }
    Status sort(const SaveLocationOptions& options = {}) {
        return sort_timeline(timeline_, out(), progress_, options, readers_);
    }
    fs::path out() const { return dir_ / "out"; }

    std::optional<test::ScopedEnv> utc_{std::in_place, "TZ", "UTC"};
    test::TempDir dir_{"lumo-sort-"};
    Timeline timeline_ = empty_timeline();
    TaskProgress progress_{"sorting", 1};
    SortReaders readers_{
        [](const fs::path&) { return std::string("video"); },
        [](const fs::path& file) { return DeviceId{CameraId{*device_text_from_stem(file.stem().string())}}; },
    };
};

TEST_F(SortTest, SceneCounterCountsChangesOfTheName) {
    announce(T0 + 1000, EnableSceneName{true});
    const char* scenes[] = {"A", "A", "B", "A"};
    for (int i = 0; i < 4; ++i) {
        announce(T0 + 1100 + 100 * i, SceneName{scenes[i]});
        record("CamA", T0 + 5150 + 100 * i, "clip" + std::to_string(i) + ".mp4", std::to_string(i));
    }
    ASSERT_TRUE(sort());
    const std::string level = std::string("undefined production/") + DAY + "/video/";
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{
                                  level + "001 Scene - A/Device id - CamA/clip0.mp4=0",
                                  level + "001 Scene - A/Device id - CamA/clip1.mp4=1",
                                  level + "002 Scene - B/Device id - CamA/clip2.mp4=2",
                                  level + "003 Scene - A/Device id - CamA/clip3.mp4=3",
                              }));
    EXPECT_TRUE(tree_of(dir_ / "unsorted").empty());
    // Everything but the sightings is consumed; the sightings stay for the next sort.
    EXPECT_TRUE(timeline_.entries.empty());
    EXPECT_TRUE(timeline_.metadata.empty());
    EXPECT_EQ(timeline_.chain_connections.size(), 2u);
    EXPECT_EQ(timeline_.time_chains.size(), 2u);
    // 9 facts besides the sightings, on top of the one the task's start counted; the label is the task's.
    EXPECT_EQ(progress_.total(), 9u);
    EXPECT_EQ(progress_.position(), 10u);
    EXPECT_EQ(progress_.label(), "sorting");
}

TEST_F(SortTest, RenameAppliesFromItsPointOn) {
    record("CamA", T0 + 5100, "before.mp4", "b");
    announce(T0 + 1200, RenameDevice{CameraId{"CamA"}, "Main/cam"});
    record("CamA", T0 + 5300, "after.mp4", "a");
    announce(T0 + 1400, RenameDevice{CameraId{"CamA"}, "Wide"});
    record("CamA", T0 + 5500, "later.mp4", "l");
    ASSERT_TRUE(sort(levels(false, false, true, true)));
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{
                                  "undefined production/Device id - CamA/before.mp4=b",
                                  "undefined production/Device id - Main_cam/after.mp4=a",
                                  "undefined production/Device id - Wide/later.mp4=l",
                              }));
}

TEST_F(SortTest, FactsBeforeTheBaseKeepTheirOrder) {
    // Camera times before the first sighting have negative corrected times; they must still be walked in
    // their own order, and each dated by its own instant (the first falls on the day before the base).
    announce(T0 - 3000, ProductionName{"Early"});
    record("CamA", T0 + 5000 - 2500, "first.mp4", "1");
    announce(T0 - 1000, ProductionName{"Later"});
    record("CamA", T0 + 5000 - 500, "second.mp4", "2");
    ASSERT_TRUE(sort(levels(false, true, true, true)));
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{
                                  "Early/13-11-2023 +00_00/Device id - CamA/first.mp4=1",
                                  "Later/14-11-2023 +00_00/Device id - CamA/second.mp4=2",
                              }));
}

// A camera that no sighting connects has no place on the time line: its files come last, without a
// date, and none of the settings announced in time applies to them, not even a device's new name.
// Settings that are themselves without a place apply to such files walked after them.
TEST_F(SortTest, UnplacedFootageStandsApartUnderItsMediaTypeAndDevice) {
    announce(T0 + 1000, ProductionName{"Night Shoot"});
    announce(T0 + 1000, EnableSceneName{true});
    announce(T0 + 1000, SceneName{"Garden"});
    announce(T0 + 1000, EnableTakeNumber{true});
    announce(T0 + 1100, TakeNumber{1});
    record("CamA", T0 + 5200, "found.mp4", "f");
    record("Lonely", 5, "lost.mp4", "x");  // its clock reads far earlier, but nothing places it
    announce(T0 + 1300, TakeNumber{2});
    announce(T0 + 1400, RenameDevice{CameraId{"Lonely"}, "Phone"});
    // A client that no sighting connects either announces settings among the unplaced facts.
    const ClientId apart{9};
    timeline_.entries.insert(DataEntry{{10, apart}, ProductionName{"Apart"}});
    timeline_.entries.insert(DataEntry{{10, apart}, EnableTakeNumber{true}});
    timeline_.entries.insert(DataEntry{{10, apart}, TakeNumber{7}});
    record("Lonely", 20, "later.mp4", "l");
    ASSERT_TRUE(sort());
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{
                                  "Apart/video/Take 7/Device id - Lonely/later.mp4=l",
                                  std::string("Night Shoot/") + DAY +
                                      "/video/001 Scene - Garden/Take 1/Device id - CamA/found.mp4=f",
                                  "undefined production/video/Device id - Lonely/lost.mp4=x",
                              }));
}

TEST_F(SortTest, OptionsSwitchLevelsOff) {
    announce(T0 + 1000, ProductionName{"Doc"});
    announce(T0 + 1000, EnableSceneName{true});
    announce(T0 + 1000, SceneName{"Kitchen"});
    announce(T0 + 1000, EnableTakeNumber{true});
    announce(T0 + 1000, TakeNumber{3});
    const struct {
        SaveLocationOptions options;
        std::string folder;
    } cases[] = {
        {{}, std::string("Doc/") + DAY + "/video/001 Scene - Kitchen/Take 3/Device id - CamA"},
        {levels(false, true, true, true),
         std::string("Doc/") + DAY + "/001 Scene - Kitchen/Take 3/Device id - CamA"},
        {levels(true, false, true, true), "Doc/video/001 Scene - Kitchen/Take 3/Device id - CamA"},
        {levels(true, true, false, true), std::string("Doc/") + DAY + "/video/Take 3/Device id - CamA"},
        {levels(true, true, true, false),
         std::string("Doc/") + DAY + "/video/001 Scene - Kitchen/Device id - CamA"},
        {levels(true, true, true, true, false),
         std::string("Doc/") + DAY + "/video/001 Scene - Kitchen/Take 3"},
        // The production level is the one level no option switches off.
        {levels(false, false, false, false, false), "Doc"},
    };
    for (const auto& c : cases) {
        const Timeline before = clone_timeline(timeline_);
        record("CamA", T0 + 5500, "clip.mp4", "c");
        ASSERT_TRUE(sort(c.options));
        EXPECT_EQ(tree_of(out()), std::vector<std::string>{c.folder + "/clip.mp4=c"});
        fs::remove_all(out());
        timeline_ = clone_timeline(before);
    }
}

TEST_F(SortTest, TakenNameGetsTheNextFreeNumber) {
    dir_.write_file("out/undefined production/Device id - CamA/clip.mp4", "old");
    record("CamA", T0 + 5100, "clip.mp4", "new1");
    record("CamA", T0 + 5200, "clip.mp4", "new2");  // the same name from another card
    ASSERT_TRUE(sort(levels(false, false, true, true)));
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{
                                  "undefined production/Device id - CamA/clip (2).mp4=new1",
                                  "undefined production/Device id - CamA/clip (3).mp4=new2",
                                  "undefined production/Device id - CamA/clip.mp4=old",
                              }));
}

// Without the device level, recordings of two cameras meet in one folder: equal names still keep both.
TEST_F(SortTest, TakenNameWithoutTheDeviceLevelGetsTheNextFreeNumber) {
    sighting(T0 + 1000, "CamB", T0 + 9000);
    record("CamA", T0 + 5100, "clip.mp4", "a");
    record("CamB", T0 + 9200, "clip.mp4", "b");
    ASSERT_TRUE(sort(levels(false, false, false, false, false)));
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"undefined production/clip (2).mp4=b",
                                                        "undefined production/clip.mp4=a"}));
}

TEST_F(SortTest, FolderThatCannotBeMadeFailsTheSortAfterItsWalk) {
    announce(T0 + 1000, ProductionName{"P1"});
    record("CamA", T0 + 5100, "one.mp4", "1");
    announce(T0 + 1200, ProductionName{"P2"});
    const fs::path two = record("CamA", T0 + 5300, "two.mp4", "2");
    announce(T0 + 1400, ProductionName{"P3"});
    record("CamA", T0 + 5500, "three.mp4", "3");
    dir_.write_file("out/P2", "a file where the folder should be");

    const auto result = sort(levels(false, false, true, true));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "1 of 3 files were not sorted");
    ASSERT_EQ(result.error().causes().size(), 1u);
    EXPECT_TRUE(result.error().causes()[0].starts_with(two.string() + ": failed to create folder " +
                                                       (out() / "P2" / "Device id - CamA").string() + ": "))
        << result.error().causes()[0];
    // The walk went on past the file it could not place.
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"P1/Device id - CamA/one.mp4=1",
                                                        "P2=a file where the folder should be",
                                                        "P3/Device id - CamA/three.mp4=3"}));
    EXPECT_EQ(test::read_file(two), "2");
    EXPECT_EQ(progress_.position(), 7u);
}

// A level of the output tree that a user (or a production named after a folder) made a link into the
// input or unsorted folder: the sort moves nothing through it, makes nothing below it, and names it; the
// other files are sorted.
TEST_F(SortTest, LevelThatLeadsIntoTheProjectsFoldersIsRefusedBeforeAnythingMovesThroughIt) {
    const fs::path input = dir_ / "INPUT";
    const fs::path unsorted = dir_ / "unsorted";
    fs::create_directories(input);
    fs::create_directories(unsorted);
    const ProjectFolders project{input, unsorted, {}, {}, {}};
    struct Case {
        fs::path link;  // below the output folder
        fs::path target;
        fs::path refused;  // the level named
        const char* relation;
        const char* kind;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"P", input, "P", "is", "input", input},
        {"P", unsorted / "../INPUT", "P", "is", "input", input},
        {"Q/Device id - CamA", unsorted, "Q/Device id - CamA", "is", "unsorted", unsorted},
        {"P", input / "P", "P", "lies inside", "input", input},
        {"P", dir_.path(), "P", "holds", "input", input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.string() + " -> " + c.target.string());
        fs::remove_all(out());
        timeline_ = empty_timeline();
        sighting(T0 + 1000, "CamA", T0 + 5000);
        sighting(T0 + 2000, "CamA", T0 + 6000);
        fs::create_directories((out() / c.link).parent_path());
        fs::create_directory_symlink(c.target, out() / c.link);
        announce(T0 + 1000, ProductionName{c.link.begin()->string()});
        const fs::path refused = record("CamA", T0 + 5100, "refused.mp4", "r");
        announce(T0 + 1200, ProductionName{"Other"});
        record("CamA", T0 + 5300, "sorted.mp4", "s");

        const auto result =
            sort_timeline(timeline_, out(), progress_, levels(false, false, true, true), readers_, project);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "1 of 2 files were not sorted");
        ASSERT_EQ(result.error().causes().size(), 1u);
        EXPECT_EQ(result.error().causes()[0], refused.string() + ": The folder \"" +
                                                  (out() / c.refused).string() + "\" of the output tree " +
                                                  c.relation + " the " + c.kind + " folder \"" +
                                                  c.folder.string() + "\"." + OUTPUT_TREE_OVERLAP_ADVICE);
        EXPECT_EQ(test::read_file(refused), "r");
        // Nothing was made through the link: the input folder is as empty as it was, and the unsorted
        // folder holds only the refused recording.
        EXPECT_TRUE(fs::is_empty(input));
        EXPECT_EQ(tree_of(unsorted), (std::vector<std::string>{refused.filename().string() + "=r"}));
        EXPECT_EQ(tree_of(out() / "Other"), (std::vector<std::string>{"Device id - CamA/sorted.mp4=s"}));
        fs::remove_all(out());
        fs::remove_all(input / "P");
    }
}

TEST_F(SortTest, SortWithoutSightingsFailsBeforeAnythingMoves) {
    timeline_ = empty_timeline();
    const fs::path file = record("CamA", T0, "clip.mp4", "c");
    const auto result = sort();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), NO_DEVICES_ERROR);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(SortTest, FileThatCannotBeMovedFailsTheSortAndIsNamed) {
    // A "recording" that is a folder holding the output folder cannot be moved into its own subtree.
    const fs::path stuck = dir_ / "unsorted" / processed_file_name("CamA", T0 + 5100, "stuck.mp4");
    fs::create_directories(stuck);
    timeline_.entries.insert(DataEntry{{T0 + 5100, CameraId{"CamA"}}, MediaCreated{stuck}});
    record("CamA", T0 + 5200, "fine.mp4", "f");
    const fs::path output = stuck / "out";
    const auto result =
        sort_timeline(timeline_, output, progress_, levels(false, false, true, true), readers_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "1 of 2 files were not sorted");
    ASSERT_EQ(result.error().causes().size(), 1u);
    EXPECT_TRUE(result.error().causes()[0].starts_with(stuck.string() + ": ")) << result.error().causes()[0];
    EXPECT_TRUE(fs::is_directory(stuck));
    EXPECT_EQ(tree_of(output),
              (std::vector<std::string>{"undefined production/Device id - CamA/fine.mp4=f"}));
    EXPECT_EQ(progress_.label(), "failed to move " + stuck.string());
}

// A retried sort replays the facts of files that the failed one placed: they are passed over, no folder
// is made for them, and they are no failure.
TEST_F(SortTest, GoneFileIsPassedOverWithoutFoldersOrFailure) {
    const fs::path file = record("CamA", T0 + 5100, "gone.mp4", "g");
    fs::remove(file);
    ASSERT_TRUE(sort(levels(true, false, true, true)));
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(timeline_.entries.empty());
    EXPECT_EQ(progress_.label(), "sorting");
}

TEST_F(SortTest, UnnamedFileInUnsortedFolderStays) {
    const fs::path stray = dir_.write_file("unsorted/stray.mp4", "s");
    record("CamA", T0 + 5100, "clip.mp4", "c");
    ASSERT_TRUE(sort());
    EXPECT_TRUE(fs::exists(stray));
}

// Ties in corrected time, equal new names and the reference choice must not follow the hash seeds.
TEST(SortDeterminism, SameTreeWhateverTheSeedsAndInsertionOrder) {
    test::ScopedEnv utc("TZ", "UTC");
    ::tzset();
    std::vector<DataEntry> facts = {
        {{T0 + 1000, CLIENT}, ClockOffset{{T0 + 5000, CameraId{"CamA"}}}},
        {{T0 + 2000, CLIENT}, ClockOffset{{T0 + 6000, CameraId{"CamA"}}}},
        {{T0 + 1000, CLIENT}, ClockOffset{{T0 + 9000, CameraId{"CamB"}}}},
        {{T0 + 2000, CLIENT}, ClockOffset{{T0 + 10000, CameraId{"CamB"}}}},
        {{T0 + 1500, CLIENT}, EnableSceneName{true}},
        {{T0 + 1500, CLIENT}, SceneName{"X"}},
        {{T0 + 1500, CLIENT}, SceneName{"Y"}},
        {{T0 + 1500, CLIENT}, ProductionName{"P"}},
        {{T0 + 1500, CLIENT}, ProductionName{"Q"}},
        // Both cameras under one name, so their equal file names meet in one folder.
        {{T0 + 1500, CLIENT}, RenameDevice{CameraId{"CamA"}, "Cam"}},
        {{T0 + 1500, CLIENT}, RenameDevice{CameraId{"CamB"}, "Cam"}},
    };
    test::TempDir dir("lumo-sort-seeds-");
    std::vector<std::vector<std::string>> trees;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const fs::path root = dir / std::to_string(seed);
        Timeline timeline{DataEntrySet(0, SeededHash<DataEntry>{seed}),
                          TimeChains(0, SeededHash<DeviceId>{seed * 31}),
                          ChainConnectionSet(0, SeededHash<ChainConnection>{seed * 77}),
                          DataEntrySet(0, SeededHash<DataEntry>{seed * 1013})};
        std::vector<DataEntry> shuffled = facts;
        // Two files of the same name and the same corrected time from two cameras, and one at the
        // instant of the settings.
        for (const auto& [camera, time, content] : {std::tuple{"CamA", T0 + 5500, "a"},
                                                    std::tuple{"CamB", T0 + 9500, "b"},
                                                    std::tuple{"CamA", T0 + 5500 + 1, "c"}}) {
            const fs::path file = dir.write_file(
                fs::path(std::to_string(seed)) / "unsorted" / processed_file_name(camera, time, "clip.mp4"), content);
            shuffled.push_back(DataEntry{{time, CameraId{camera}}, MediaCreated{file}});
        }
        shuffled.push_back(DataEntry{{T0 + 5500, CameraId{"CamB"}}, MediaCreated{dir / "missing.mp4"}});
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(seed));
        for (auto& fact : shuffled) timeline.entries.insert(std::move(fact));

        TaskProgress progress("sorting");
        SortReaders readers{[](const fs::path&) { return std::string(); },
                            [](const fs::path& file) {
                                const auto text = device_text_from_stem(file.stem().string());
                                return DeviceId{CameraId{text.value_or("none")}};
                            }};
        ASSERT_TRUE(sort_timeline(timeline, root / "out", progress, levels(false, true, true, true), readers));
        trees.push_back(tree_of(root / "out"));
    }
    ASSERT_EQ(trees[0].size(), 3u);
    for (const auto& tree : trees) EXPECT_EQ(tree, trees[0]);
    ::tzset();
}

// Each clip of the garden shoot fills 16 pages of a file system.
constexpr std::size_t CLIP_BYTES = 64 * 1024;

// A night shoot on CamA (renamed "B-Cam"): production, scene and takes announced by the client, takes 1
// and 2 with three clips each, in `root`/unsorted.
Timeline garden_shoot(const fs::path& root) {
    Timeline timeline = empty_timeline();
    const auto announce = [&timeline](std::uint64_t client_time, EntryValue value) {
        timeline.entries.insert(DataEntry{{client_time, CLIENT}, std::move(value)});
    };
    announce(T0 + 1000, ClockOffset{{T0 + 5000, CameraId{"CamA"}}});
    announce(T0 + 2000, ClockOffset{{T0 + 6000, CameraId{"CamA"}}});
    announce(T0 + 1010, ProductionName{"Night Shoot"});
    announce(T0 + 1020, EnableSceneName{true});
    announce(T0 + 1030, SceneName{"Opening"});
    announce(T0 + 1040, SceneName{"Garden"});
    announce(T0 + 1050, EnableTakeNumber{true});
    announce(T0 + 1060, TakeNumber{1});
    announce(T0 + 1070, RenameDevice{CameraId{"CamA"}, "B-Cam"});
    announce(T0 + 1350, TakeNumber{2});
    for (std::uint64_t k = 0; k < 6; ++k) {
        const std::uint64_t camera_time = T0 + 5100 + 100 * k;
        const fs::path file =
            root / "unsorted" / processed_file_name("CamA", camera_time, "clip" + std::to_string(k) + ".mov");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << std::string(CLIP_BYTES, static_cast<char>('a' + k));
        timeline.entries.insert(DataEntry{{camera_time, CameraId{"CamA"}}, MediaCreated{file}});
    }
    return timeline;
}

// The output folder runs out of space half-way: the sort ends as failed naming the clips it could not
// place, which stay whole in the unsorted folder, and nothing half-made is left in the output. The task
// then falls back to the timeline held before the sort; once space is freed, the retry with it files the
// rest under the very production, scene, take and device names, and the tree is the one of a sort that
// never ran out of space.
TEST(SortRetry, AFullOutputFolderFailsTheSortAndARetryFilesTheRestWhereTheFirstWould) {
    test::ScopedEnv utc("TZ", "UTC");
    ::tzset();
    SortReaders readers{[](const fs::path&) { return std::string("video"); },
                        [](const fs::path& file) {
                            return DeviceId{CameraId{*device_text_from_stem(file.stem().string())}};
                        }};
    test::TempDir whole("lumo-sort-whole-");
    Timeline reference = garden_shoot(whole.path());
    TaskProgress progress("sorting", 1);
    ASSERT_TRUE(sort_timeline(reference, whole / "out", progress, {}, readers));
    const std::vector<std::string> expected = tree_of(whole / "out");
    ASSERT_EQ(expected.size(), 6u);
    ASSERT_TRUE(expected[0].starts_with(
        "Night Shoot/14-11-2023 +00_00/video/002 Scene - Garden/Take 1/Device id - B-Cam/clip0.mov="));

    test::TempDir dir("lumo-sort-full-");
    test::SmallTmpfs out(dir / "out", 3 * CLIP_BYTES + CLIP_BYTES / 2);
    if (!out.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    Timeline timeline = garden_shoot(dir.path());
    const Timeline before = clone_timeline(timeline);
    const auto first = sort_timeline(timeline, dir / "out", progress, {}, readers);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "3 of 6 files were not sorted");
    const std::vector<std::string> left = tree_of(dir / "unsorted");
    ASSERT_EQ(left.size(), 3u);
    ASSERT_EQ(first.error().causes().size(), 3u);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const std::string name = left[i].substr(0, left[i].find('='));
        EXPECT_TRUE(first.error().causes()[i].starts_with((dir / "unsorted" / name).string() + ": "))
            << first.error().causes()[i];
        EXPECT_EQ(left[i].substr(left[i].find('=') + 1),
                  std::string(CLIP_BYTES, static_cast<char>('a' + 3 + i)));
    }
    EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>(expected.begin(), expected.begin() + 3));

    ASSERT_TRUE(out.resize(16 * CLIP_BYTES));
    Timeline retry = clone_timeline(before);
    const auto second = sort_timeline(retry, dir / "out", progress, {}, readers);
    ASSERT_TRUE(second) << second.error().full_report();
    EXPECT_EQ(tree_of(dir / "out"), expected);
    EXPECT_TRUE(tree_of(dir / "unsorted").empty());
    ::tzset();
}

}  // namespace
}  // namespace lumo
