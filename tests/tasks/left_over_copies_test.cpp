// Copies and moves into the project folders that a run never finishes: killed half-way, they leave
// nothing that a rescan lists, and the next start-up removes what they left; files of the user's that
// merely look like such left-overs are never touched.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/val_hold.hpp"
#include "pipeline/rescans.hpp"
#include "platform/temp_file.hpp"
#include "platform/safe_copy.hpp"
#include "platform/safe_move.hpp"
#include "support/file_system_gaps.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "tasks/setup.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

constexpr std::size_t CLIP_BYTES = 4 << 20;
// Where the child's copy stops: more than one copy block, less than the whole clip.
constexpr rlim_t STOP_AT_BYTES = 3 << 19;

// Names a user may well have that only look like a left-over copy of the program's.
const std::vector<std::string> LOOK_ALIKES = {
    ".tmpAb3xY9.partial",          // another program's temporary file
    ".tmpAb3xY9.lumo-part",        // another program's prefix
    ".lumo-Ab3xY.lumo-part",       // one random character short
    ".lumo-Ab3x-9.lumo-part",      // a character no random name holds
    ".lumo-Ab3xY9.lumo-part.mov",  // something after the ending
    "clip.lumo-Ab3xY9.lumo-part",  // something before the prefix
    ".lumo-Ab3xY9.mov.lumo-part",  // a temporary file's suffix: never a partial copy's name
    "clip.lumo-part",
    ".tmpAb3xY.lumo-partial-copy",       // an earlier version's ending, one random character short
    ".tmpAb3xY9.lumo-partial-copy.mov",  // something after an earlier version's ending
};

std::vector<std::string> names_below(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> rescan_names(const fs::path& folder) {
    TaskProgress progress("starting thread", 2);
    auto rescan = rescan_folder(folder, progress);
    EXPECT_TRUE(rescan) << rescan.error().message();
    std::vector<std::string> names;
    if (rescan) {
        for (const fs::path& file : std::get<1>(*rescan))
            names.push_back(fs::relative(file, folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `work` in a child process that stops itself at the write that passes `limit` bytes (the file-size
// limit raises SIGXFSZ there): the copy is then exactly half-made, and the child still alive.
pid_t run_until_stopped_half_way(const std::function<void()>& work, rlim_t limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
        const rlimit limited{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        work();
        ::_exit(0);
    }
    return pid;
}

struct KilledCase {
    const char* what;
    bool move_across_file_systems;  // else the import's copy into the input folder
    bool unnamed_files;             // the file system has unnamed files to write copies into
};

class KilledCopy : public testing::TestWithParam<KilledCase> {};

TEST_P(KilledCopy, LeavesNothingListedAndTheNextStartRemovesItsLeftOver) {
    const KilledCase& c = GetParam();
    test::TempUserDirs user;
    TempDir dir;
    std::optional<TempDir> shm;
    fs::path output = dir / "PROCESSED";
    if (c.move_across_file_systems) {
        struct stat there {};
        struct stat here {};
        if (::stat("/dev/shm", &there) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
            there.st_dev == here.st_dev)
            GTEST_SKIP() << "no second file system at /dev/shm";
        shm.emplace("/dev/shm/lumo-killed-");
        output = shm->path() / "PROCESSED";
    }
    const fs::path input = dir / "INPUT";
    const fs::path unsorted = dir / "UNSORTED";
    // The copy goes into a sub-folder, as the import of a card's folders does.
    const fs::path target_folder = (c.move_across_file_systems ? output : input) / "DCIM";
    fs::create_directories(target_folder);
    fs::create_directories(unsorted);
    for (const std::string& name : LOOK_ALIKES) dir.write_file(target_folder / name, "the user's");
    const std::string clip(CLIP_BYTES, 'v');
    const fs::path source = dir.write_file("card/clip.mov", clip);

    std::optional<test::PretendedGaps> gaps;
    if (!c.unnamed_files) gaps.emplace(test::NO_UNNAMED_FILES);
    const pid_t child = run_until_stopped_half_way(
        [&] {
            if (c.move_across_file_systems) {
                (void)platform::move_without_replacing(source, target_folder / "clip.mov");
            } else {
                (void)platform::copy_to_free_name(source, target_folder, "clip.mov");
            }
        },
        STOP_AT_BYTES);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the copy was not stopped half-way";

    std::vector<std::string> expected = LOOK_ALIKES;
    for (std::string& name : expected) name = "DCIM/" + name;
    std::sort(expected.begin(), expected.end());
    const fs::path root = target_folder.parent_path();
    const std::vector<std::string> during = names_below(root);
    // A copy without a name has nothing to show; one with a temporary name shows just that.
    EXPECT_EQ(during.size(), expected.size() + (c.unnamed_files ? 0 : 1));
    // A second run starting now leaves the copy of a running one alone.
    platform::remove_left_over_partial_copies(root);
    EXPECT_EQ(names_below(root), during);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    gaps.reset();

    EXPECT_EQ(rescan_names(root), expected);
    EXPECT_EQ(names_below(root), during);
    EXPECT_EQ(read_file(source), clip) << "the original is whole and where it was";

    TaskProgress progress("Init Task", 4);
    ASSERT_TRUE(setup_folders(input, output, unsorted, progress));
    EXPECT_EQ(names_below(root), expected);
    for (const std::string& name : LOOK_ALIKES)
        EXPECT_EQ(read_file(target_folder / name), "the user's") << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledCopy,
                         testing::Values(KilledCase{"ImportCopyUnnamed", false, true},
                                         KilledCase{"ImportCopyNamed", false, false},
                                         KilledCase{"MoveAcrossFileSystemsUnnamed", true, true},
                                         KilledCase{"MoveAcrossFileSystemsNamed", true, false}),
                         [](const testing::TestParamInfo<KilledCase>& info) {
                             return std::string(info.param.what);
                         });

// A copy that an earlier version of the program left half-made under its own name is still no recording:
// it is never listed, and the next start removes it.
TEST(LeftOverCopy, AnEarlierVersionsPartialCopyIsNotListedAndTheNextStartRemovesIt) {
    test::TempUserDirs user;
    TempDir dir;
    const fs::path input = dir / "INPUT";
    dir.write_file(input / "DCIM" / ".tmpAb3xY9.lumo-partial-copy", "half a clip");
    dir.write_file(input / "DCIM" / "clip.mov", "a clip");
    EXPECT_EQ(rescan_names(input), std::vector<std::string>{"DCIM/clip.mov"});
    TaskProgress progress("Init Task", 4);
    ASSERT_TRUE(setup_folders(input, dir / "PROCESSED", dir / "UNSORTED", progress));
    EXPECT_EQ(names_below(input), std::vector<std::string>{"DCIM/clip.mov"});
}

// A held value's file written by a run killed before it placed it stays behind under a temporary name in
// the configuration folder; the next start removes it, but never the one a running put-back still holds,
// nor a file of the user's in the configuration or cache folder.
TEST(KilledHeldValueWrite, TheNextStartRemovesItsTemporaryFileAndLeavesARunningOneAlone) {
    test::TempUserDirs user;
    TempDir dir;
    const fs::path config = user.config_dir();
    const pid_t child = ::fork();
    if (child == 0) {
        HeldFile file = prepare_held_file(fs::path("/killed"));
        ::raise(SIGSTOP);
        ::_exit(file ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(names_below(config).size(), 1u);
    const std::string left_over = names_below(config).front();
    EXPECT_TRUE(left_over.starts_with(".lumo-") && left_over.ends_with(".json.lumo-part")) << left_over;

    HeldFile running = prepare_held_file(fs::path("/running"));
    ASSERT_TRUE(running);
    const std::string running_name = running->path().filename().string();
    // The user's own files in the program's folders, some named as other programs name temporary files.
    const std::vector<std::string> look_alikes = {".tmpNOTES1-mine.txt", ".tmpAb3xY9.json",
                                                  "notes.lumo-Ab3xY9.json.lumo-part", ".lumo-Ab3xY9.json"};
    for (const fs::path& folder : {config, user.data_home() / "Quorvell" / "Lumo" / "cache"})
        for (const std::string& name : look_alikes) dir.write_file(folder / name, "the user's");

    TaskProgress progress("Init Task", 4);
    ASSERT_TRUE(setup_folders(dir / "INPUT", dir / "PROCESSED", dir / "UNSORTED", progress));
    std::vector<std::string> expected = look_alikes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_below(user.data_home() / "Quorvell" / "Lumo" / "cache"), expected);
    expected.push_back(running_name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_below(config), expected);

    ASSERT_TRUE(place_held_file(std::move(running), "input_folder"));
    EXPECT_EQ(read_file(config / "input_folder.json"), "\"/running\"");
}

// The start's clearing of left-overs runs beside the start's first put-backs: a temporary file just made
// for one is its writer's from the moment it has its name, and is never taken for a left-over.
TEST(KilledHeldValueWrite, APutBackWrittenWhileTheStartClearsLeftOversIsNeverTaken) {
    test::TempUserDirs user;
    const fs::path config = user.config_dir();
    fs::create_directories(config);
    std::atomic<bool> done{false};
    std::thread clearing([&] {
        while (!done) platform::remove_left_over_temp_files(config);
    });
    int failed = 0;
    for (int i = 0; i < 2000; ++i) {
        HeldFile file = prepare_held_file(fs::path("/running"));
        if (!file || !place_held_file(std::move(file), "input_folder")) ++failed;
    }
    done = true;
    clearing.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(names_below(config), std::vector<std::string>{"input_folder.json"});
}

}  // namespace
}  // namespace lumo
