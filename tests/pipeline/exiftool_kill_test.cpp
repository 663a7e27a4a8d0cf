// Every ExifTool of a processing run killed in one instant, as a user's "killall -9 exiftool" does: the
// files are still all processed, whatever the moment of the kill.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pipeline/process_new_files.hpp"
#include "support/child_processes.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr int FILES = 12;

// Our children that are stay-open ExifTools.
std::vector<int> stay_open_exiftools() {
    std::vector<int> found;
    for (const int pid : test::child_pids()) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string command_line{std::istreambuf_iterator<char>(file), {}};
        if (command_line.find("-stay_open") != std::string::npos) found.push_back(pid);
    }
    return found;
}

TEST(ExifToolKill, KillingEveryExifToolAtOnceLeavesNoFileInTheInputFolder) {
    const char* path = std::getenv("PATH");
    const test::ScopedEnv shim("PATH", test::exe_dir().string() + ":" + (path ? path : ""));
    test::TempDir dir;
    const fs::path still = dir / "still.jpg";
    test::run_tool("convert", {"-size", "8x8", "xc:gray", still.string()});
    test::write_tags(
        still, {"-Make=Lumo", "-Model=Cam1", "-SerialNumber=0042", "-DateTimeOriginal=2023:05:01 12:00:00"});

    // The kill comes at the first take, with every process fresh; a few files in, while others are
    // held by workers mid-request; and late, with most of them resting in the pool.
    for (const int kill_at_take : {1, 4, 9}) {
        SCOPED_TRACE("killed at take " + std::to_string(kill_at_take));
        const fs::path root = dir / std::to_string(kill_at_take);
        fs::create_directories(root / "INPUT");
        fs::create_directories(root / "UNSORTED");
        fs::create_directories(root / "config");
        std::vector<fs::path> files;
        for (int i = 0; i < FILES; ++i) {
            files.push_back(root / "INPUT" / (std::to_string(i) + ".jpg"));
            fs::copy_file(still, files.back());
        }
        PoolHandle pool = new_command_pool();
        pool.owner = 5;
        std::atomic<int> takes = 0;
        pool.pool->lock()->take_observer = [&](ExifToolProcess&) {
            // Not waited for: a process killed a moment ago still looks alive until it is reaped.
            if (++takes == kill_at_take)
                for (const int pid : stay_open_exiftools()) ::kill(pid, SIGKILL);
        };
        TaskProgress progress("starting thread", 0);
        auto processed = process_new_files(files, root / "UNSORTED", empty_timeline(), progress, pool,
                                           FactJournal(root / "config" / "timeline.json"));
        ASSERT_TRUE(processed) << processed.error().full_report();
        EXPECT_TRUE(processed->left_in_input) << processed->left_in_input.error().full_report();
        EXPECT_TRUE(fs::is_empty(root / "INPUT"));
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "UNSORTED"), fs::directory_iterator()), FILES);
        EXPECT_GE(takes.load(), kill_at_take);
    }
}

}  // namespace
}  // namespace lumo
