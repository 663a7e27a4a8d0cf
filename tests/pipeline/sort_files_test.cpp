// The sort as its task's worker: one pooled ExifTool for the walk, the held values in and out.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "exiftool/command_pool.hpp"
#include "pipeline/sort_files.hpp"
#include "support/child_processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "timeline/lin_algebra.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t T0 = 1699920000000;  // 14-11-2023 00:00 UTC
constexpr std::uint64_t TASK_ID = 4242;

class SortFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ::tzset(); }
    void TearDown() override {
        drop_orphaned_slots(*pool_.pool->lock(), {});
        utc_.reset();
        ::tzset();
        EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running";
    }

    // One camera tied to one client by two sightings, and one processed text file of it.
    Timeline shoot() {
        Timeline timeline = empty_timeline();
        timeline.entries.insert({{T0 + 1000, ClientId{1}}, ClockOffset{{T0 + 5000, CameraId{"CamA"}}}});
        timeline.entries.insert({{T0 + 2000, ClientId{1}}, ClockOffset{{T0 + 6000, CameraId{"CamA"}}}});
        timeline.entries.insert({{T0 + 1500, ClientId{1}}, ProductionName{"Doc"}});
        file_ = dir_.write_file(fs::path("unsorted") / processed_file_name("CamA", T0 + 5600, "notes.txt"), "n");
        timeline.entries.insert({{T0 + 5600, CameraId{"CamA"}}, MediaCreated{file_}});
        return timeline;
    }
    // How many processes of the task rest in the pool.
    std::size_t resting() {
        auto contents = pool_.pool->lock();
        std::size_t count = 0;
        for (const auto& slot : contents->exiftool) count += slot.owner == TASK_ID && slot.process ? 1 : 0;
        return count;
    }

    std::optional<test::ScopedEnv> utc_{std::in_place, "TZ", "UTC"};
    test::TempDir dir_{"lumo-sort-files-"};
    PoolHandle pool_{new_command_pool().pool, TASK_ID};
    fs::path file_;
};

TEST_F(SortFilesTest, PutsBackTheValuesAndReturnsTheProcess) {
    SaveLocationOptions options;
    options.scene = false;
    TaskProgress progress("sorting", 1);
    progress.set_position(1);
    auto sorted = sort_processed_files(dir_ / "out", shoot(), options, progress, pool_);
    ASSERT_TRUE(sorted) << sorted.error().full_report();
    EXPECT_TRUE(sorted->unsorted_files.empty());
    EXPECT_EQ(sorted->output_folder, dir_ / "out");
    EXPECT_EQ(sorted->save_location_options, options);
    EXPECT_TRUE(sorted->timeline.entries.empty());
    EXPECT_EQ(sorted->timeline.chain_connections.size(), 2u);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "Doc" / "14-11-2023 +00_00" / "text" / "Device id - CamA" / "notes.txt"));
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(progress.total(), 2u);
    EXPECT_EQ(progress.position(), 3u);
    // The process served the whole walk and rests in the pool again.
    EXPECT_EQ(resting(), 1u);
}

// A listed file that no fact names (moved in by a run whose facts were lost, or put there by hand) is not
// passed over in silence: the sort files what it can and names the file; one listed but gone is no file.
TEST_F(SortFilesTest, ListedFilesNoFactNamesAreToldAfterTheSort) {
    Timeline timeline = shoot();
    const fs::path stranger =
        dir_.write_file(fs::path("unsorted") / processed_file_name("CamA", T0, "lost.txt"), "l");
    const std::vector<fs::path> listed = {file_, stranger, dir_ / "unsorted" / "gone.txt"};
    auto sorted =
        sort_processed_files(dir_ / "out", std::move(timeline), {}, TaskProgress("sorting"), pool_, listed);
    ASSERT_TRUE(sorted) << sorted.error().full_report();
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(fs::exists(stranger));
    ASSERT_FALSE(sorted->unnamed_files);
    EXPECT_EQ(sorted->unnamed_files.error().message(), "1 of 3 files were not sorted");
    EXPECT_EQ(sorted->unnamed_files.error().causes(),
              std::vector<std::string>{stranger.string() + ": " + NO_FACT_NAMES_FILE});
}

// Two ways into the unsorted folder that a plain look at the output folder misses: the output folder spelt
// with ".." after a folder not made yet, then a link into a folder below the unsorted one; and the
// production's folder of the tree, already there as such a link. The sort moves nothing into the unsorted
// folder, and its error names the folder it refused.
TEST_F(SortFilesTest, NoWayThroughTheOutputTreeLeadsBackIntoTheUnsortedFolder) {
    const fs::path unsorted = dir_ / "unsorted";
    const ProjectFolders project{dir_ / "INPUT", unsorted, {}, {}, {}};
    fs::create_directories(unsorted / "sub");
    fs::create_directories(dir_ / "links");
    fs::create_directory_symlink(unsorted / "sub", dir_ / "links/to-sub");
    fs::create_directories(dir_ / "out");
    fs::create_directory_symlink(unsorted / "sub", dir_ / "out/Doc");
    struct Case {
        fs::path output;
        std::string error;
    };
    const fs::path through_dots = dir_ / "links/new/../to-sub/x";
    for (const Case& c : {Case{through_dots, "The output folder \"" + through_dots.string() +
                                                 "\" lies inside the unsorted folder \"" + unsorted.string() +
                                                 "\"." + OUTPUT_OVERLAP_ADVICE},
                          Case{dir_ / "out", "1 of 1 files were not sorted"}}) {
        SCOPED_TRACE(c.output.string());
        auto sorted =
            sort_processed_files(c.output, shoot(), {}, TaskProgress("sorting"), pool_, {}, project);
        ASSERT_FALSE(sorted);
        EXPECT_EQ(sorted.error().message(), c.error);
        if (c.output == dir_ / "out") {
            EXPECT_EQ(
                sorted.error().causes(),
                std::vector<std::string>{file_.string() + ": The folder \"" + (dir_ / "out/Doc").string() +
                                         "\" of the output tree lies inside the unsorted folder \"" +
                                         unsorted.string() + "\"." + OUTPUT_TREE_OVERLAP_ADVICE});
        }
        EXPECT_TRUE(fs::exists(file_));
        EXPECT_TRUE(fs::is_empty(unsorted / "sub"));
        EXPECT_FALSE(fs::exists(dir_ / "links/new"));
    }
}

TEST_F(SortFilesTest, UnsolvableClocksFailBeforeAnythingMovesAndDropTheProcess) {
    Timeline timeline = shoot();
    std::erase_if(timeline.entries, [](const DataEntry& fact) { return std::holds_alternative<ClockOffset>(fact.val); });
    auto sorted = sort_processed_files(dir_ / "out", std::move(timeline), {}, TaskProgress("sorting"), pool_);
    ASSERT_FALSE(sorted);
    EXPECT_EQ(sorted.error().message(), NO_DEVICES_ERROR);
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(resting(), 0u);
}

TEST_F(SortFilesTest, NoExifToolEndsTheSortWithTheStartError) {
    const test::TempDir empty("lumo-no-exiftool-");
    test::ScopedEnv path("PATH", empty.path().string());
    auto sorted = sort_processed_files(dir_ / "out", shoot(), {}, TaskProgress("sorting"), pool_);
    ASSERT_FALSE(sorted);
    EXPECT_NE(sorted.error().full_report().find("exiftool"), std::string::npos) << sorted.error().full_report();
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace
}  // namespace lumo
