// A small shoot sorted end to end with the real ExifTool, as the sort task's worker does it: media types as
// the one-shot command prints them, devices from the processed names.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <random>

#include "exiftool/command_pool.hpp"
#include "pipeline/sort_files.hpp"
#include "platform/process.hpp"
#include "support/child_processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t T0 = 1699920000000;      // 14-11-2023 00:00 UTC
constexpr std::uint64_t STILL_BEHIND = 7200000;  // the still camera's clock runs two hours behind
const ClientId CLIENT{7};

void run_tool(std::string program, std::vector<std::string> args) {
    platform::ProcessRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Discard;
    request.stderr_mode = platform::StreamMode::Piped;
    const auto done = platform::run_and_wait(request);
    ASSERT_TRUE(done) << done.error().full_report();
    ASSERT_TRUE(done->status.success()) << request.program << ": " << done->err;
}

std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) files.push_back(fs::relative(item.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class ShootTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        samples_ = std::make_unique<test::TempDir>("lumo-shoot-samples-");
        run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=16x16:d=0.04", "-frames:v", "1",
                            "-pix_fmt", "yuv420p", (samples_->path() / "clip.mp4").string()});
        run_tool("convert", {"-size", "8x8", "xc:red", (samples_->path() / "photo.jpg").string()});
    }
    static void TearDownTestSuite() { samples_.reset(); }
    void SetUp() override { ::tzset(); }
    void TearDown() override {
        utc_.reset();
        ::tzset();
        EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running";
    }

    // The shoot's facts as processing would have left them, with files in `unsorted`, in containers
    // seeded with `seed` and filled in a shuffled order.
    Timeline shoot(const fs::path& unsorted, std::uint64_t seed) {
        std::vector<DataEntry> facts = {
            // CamA reads 4 s ahead of the client, CamB an hour ahead and a little fast, the still camera
            // two hours behind.
            {{T0 + 1000, CLIENT}, ClockOffset{{T0 + 5000, CameraId{"CamA"}}}},
            {{T0 + 2000, CLIENT}, ClockOffset{{T0 + 6000, CameraId{"CamA"}}}},
            {{T0 + 1000, CLIENT}, ClockOffset{{T0 + 3601000, CameraId{"CamB"}}}},
            {{T0 + 2000, CLIENT}, ClockOffset{{T0 + 3602002, CameraId{"CamB"}}}},
            {{T0 + 1000, CLIENT}, ClockOffset{{T0 - STILL_BEHIND + 1000, CameraId{"Still"}}}},
            {{T0 + 2000, CLIENT}, ClockOffset{{T0 - STILL_BEHIND + 2000, CameraId{"Still"}}}},
            // One settings payload, then a new take.
            {{T0 + 1500, CLIENT}, ProductionName{"Doc"}},
            {{T0 + 1500, CLIENT}, EnableSceneName{true}},
            {{T0 + 1500, CLIENT}, SceneName{"Kitchen"}},
            {{T0 + 1500, CLIENT}, EnableTakeNumber{true}},
            {{T0 + 1500, CLIENT}, TakeNumber{2}},
            {{T0 + 1600, CLIENT}, RenameDevice{CameraId{"CamB"}, "B cam"}},
            {{T0 + 3000, CLIENT}, TakeNumber{3}},
        };
        const auto recording = [&](const std::string& camera, std::uint64_t time, const std::string& original,
                                   const char* sample) {
            const fs::path file = unsorted / processed_file_name(camera, time, original);
            fs::copy_file(samples_->path() / sample, file);
            facts.push_back(DataEntry{{time, CameraId{camera}}, MediaCreated{file}});
        };
        fs::create_directories(unsorted);
        recording("CamA", T0 + 5200, "early.mp4", "clip.mp4");                 // client T0+1200
        recording("CamA", T0 + 6500, "a.mp4", "clip.mp4");                     // client T0+2500
        recording("Still", T0 - STILL_BEHIND + 2600, "photo.jpg", "photo.jpg");  // client T0+2600
        recording("CamB", T0 + 3603500, "b.mp4", "clip.mp4");                   // client about T0+3495
        recording("Lost", 123456, "lost.mp4", "clip.mp4");                      // never saw a code

        Timeline timeline{DataEntrySet(0, SeededHash<DataEntry>{seed}), TimeChains(0, SeededHash<DeviceId>{seed + 1}),
                          ChainConnectionSet(0, SeededHash<ChainConnection>{seed + 2}),
                          DataEntrySet(0, SeededHash<DataEntry>{seed + 3})};
        std::shuffle(facts.begin(), facts.end(), std::mt19937_64(seed));
        for (auto& fact : facts) timeline.entries.insert(std::move(fact));
        return timeline;
    }

    static inline std::unique_ptr<test::TempDir> samples_;
    std::optional<test::ScopedEnv> utc_{std::in_place, "TZ", "UTC"};
    test::TempDir dir_{"lumo-shoot-"};
};

TEST_F(ShootTest, SortsIntoTheExpectedTreeWhateverTheSeeds) {
    const std::vector<std::string> expected = {
        "Doc/14-11-2023 +00_00/image/001 Scene - Kitchen/Take 2/Device id - Still/photo.jpg",
        "Doc/14-11-2023 +00_00/video/001 Scene - Kitchen/Take 2/Device id - CamA/a.mp4",
        "Doc/14-11-2023 +00_00/video/001 Scene - Kitchen/Take 3/Device id - B cam/b.mp4",
        "undefined production/14-11-2023 +00_00/video/Device id - CamA/early.mp4",
        // The camera that never saw a code stands apart: no date, scene or take.
        "undefined production/video/Device id - Lost/lost.mp4",
    };
    for (const std::uint64_t seed : {11u, 42u, 977u}) {
        const fs::path root = dir_ / std::to_string(seed);
        Timeline timeline = shoot(root / "unsorted", seed);
        const PoolHandle pool{new_command_pool().pool, 1};
        TaskProgress progress("sorting", 1);
        const auto sorted = sort_into_output(timeline, root / "out", progress, SaveLocationOptions{}, pool);
        ASSERT_TRUE(sorted) << sorted.error().full_report();
        EXPECT_EQ(files_below(root / "out"), expected) << "seed " << seed;
        EXPECT_TRUE(files_below(root / "unsorted").empty());
        // Every device came from its processed name: no request reached the sort's pooled process.
        auto contents = pool.pool->lock();
        ASSERT_EQ(contents->exiftool.size(), 1u);
        ASSERT_TRUE(contents->exiftool[0].process);
        EXPECT_EQ(contents->exiftool[0].process->request_count(), 0u);
        drop_orphaned_slots(*contents, {});
    }
}

}  // namespace
}  // namespace lumo
