// The sort moves recordings only: a link, a FIFO or a link to a folder that stands in the unsorted folder
// under a recording's name is never followed or waited on, with the output folder on another file system,
// and what lies outside the project stays as it was and is not copied into the output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#include "exiftool/command_pool.hpp"
#include "pipeline/sort_files.hpp"
#include "platform/temp_file.hpp"
#include "support/file_system_gaps.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/untrusted_entries.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t T0 = 1699920000000;
const ClientId CLIENT{7};
const CameraId CAMERA{"CamA"};
constexpr std::string_view SECRET = "outside the project";

struct Walked {
    std::vector<std::string> names;  // below the output folder, relative
    bool only_regular_files = true;
    bool holds_the_secret = false;
};

Walked walk(const fs::path& root) {
    Walked walked;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_type type = it->symlink_status().type();
        if (type == fs::file_type::directory) continue;
        walked.names.push_back(fs::relative(it->path(), root).string());
        if (type != fs::file_type::regular)
            walked.only_regular_files = false;
        else if (test::read_file(it->path()) == SECRET)
            walked.holds_the_secret = true;
    }
    std::sort(walked.names.begin(), walked.names.end());
    return walked;
}

TEST(SortUntrusted, NeverFollowsOrWaitsOnWhatIsNotARecording) {
    test::TempDir project("lumo-sort-untrusted-");
    const fs::path outside = project.write_file("outside/secret.mp4", std::string(SECRET));
    project.write_file("outside/folder/inner.mp4", std::string(SECRET));
    const auto outside_time = fs::last_write_time(outside);
    const fs::path unsorted = project / "unsorted";
    fs::create_directories(unsorted);

    test::SmallTmpfs tmpfs(project / "other-file-system", 16 << 20);
    // Where no file system can be mounted, the moves pretend the output lies on another one.
    std::optional<test::PretendedGaps> pretended;
    if (!tmpfs.path()) pretended.emplace(platform::FileSystemGaps{.separate_file_systems = true});
    const fs::path output = (tmpfs.path() ? *tmpfs.path() : project.path()) / "output";

    std::vector<DataEntry> facts = {
        {{T0 + 1000, CLIENT}, ClockOffset{{T0 + 5000, CAMERA}}},
        {{T0 + 2000, CLIENT}, ClockOffset{{T0 + 6000, CAMERA}}},
    };
    const auto recording = [&](const std::string& original, std::uint64_t time) {
        const fs::path file = unsorted / processed_file_name("CamA", time, original);
        facts.push_back(DataEntry{{time, CAMERA}, MediaCreated{file}});
        return file;
    };
    const fs::path clip = recording("clip.mp4", T0 + 5100);
    std::ofstream(clip) << "a recording";
    const fs::path link = recording("link.mp4", T0 + 5200);
    fs::create_symlink(outside, link);
    const fs::path folder_link = recording("folder-link.mp4", T0 + 5300);
    fs::create_directory_symlink(project / "outside/folder", folder_link);
    const fs::path fifo = recording("fifo.mp4", T0 + 5400);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    Timeline timeline;
    for (auto& fact : facts) timeline.entries.insert(std::move(fact));
    const PoolHandle pool{new_command_pool().pool, 1};
    TaskProgress progress("sorting", 1);
    // Whether the sort reports the files it passed over is its own affair; it must end, and touch nothing
    // outside.
    EXPECT_TRUE(test::returns_within(std::chrono::seconds(60), unsorted, [&] {
        (void)sort_into_output(timeline, output, progress, SaveLocationOptions{}, pool);
    })) << "the sort waited on a FIFO";
    drop_orphaned_slots(*pool.pool->lock(), {});

    EXPECT_EQ(test::read_file(outside), SECRET);
    EXPECT_EQ(fs::last_write_time(outside), outside_time);
    EXPECT_EQ(test::read_file(project / "outside/folder/inner.mp4"), SECRET);

    const Walked sorted = walk(output);
    EXPECT_TRUE(sorted.only_regular_files) << "a link or FIFO was carried into the output";
    EXPECT_FALSE(sorted.holds_the_secret) << "a file from outside the project was copied into the output";
    const auto sorted_as = [&](const char* name) {
        return std::any_of(sorted.names.begin(), sorted.names.end(),
                           [&](const std::string& path) { return fs::path(path).filename() == name; });
    };
    EXPECT_TRUE(sorted_as("clip.mp4")) << "the recording itself is sorted";
    for (const char* name : {"link.mp4", "folder-link.mp4", "fifo.mp4"})
        EXPECT_FALSE(sorted_as(name)) << name << " was sorted as a recording";
    EXPECT_EQ(test::entry_kind(link), S_IFLNK);
    EXPECT_EQ(test::entry_kind(folder_link), S_IFLNK);
    EXPECT_EQ(test::entry_kind(fifo), S_IFIFO);
}

}  // namespace
}  // namespace lumo
