// The default project folders at start-up and the empty timeline of "Clear Data".
#include "tasks/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// The per-user folders of one test, under a fresh home.
struct UserFolders {
    test::TempUserDirs dirs;
    fs::path data_dir() const { return dirs.data_home() / "Quorvell" / "Lumo" / "data"; }
};

TEST(SetupFolders, FirstRunCreatesTheThreeDefaultFolders) {
    UserFolders user;
    // The total of 4 is one more than the three folders, so the checks below show that the setup
    // advances the position once per folder and leaves the total as the caller set it.
    TaskProgress progress("Init Task", 4);
    const Result<SetupFolders> folders = setup_folders({}, {}, {}, progress);
    ASSERT_TRUE(folders) << folders.error().message();
    const auto& [input, output, unsorted] = *folders;
    EXPECT_EQ(input, user.data_dir() / "INPUT");
    EXPECT_EQ(output, user.data_dir() / "PROCESSED");
    EXPECT_EQ(unsorted, user.data_dir() / "UNSORTED");
    for (const fs::path& folder : {input, output, unsorted}) EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(progress.position(), 3u);
    EXPECT_EQ(progress.total(), 4u);
    // The output folder is handled last.
    EXPECT_EQ(progress.label(), "Setting default for PROCESSED");
}

TEST(SetupFolders, SecondRunFindsTheFoldersInPlace) {
    UserFolders user;
    TaskProgress first;
    ASSERT_TRUE(setup_folders({}, {}, {}, first));
    // A file inside INPUT shows whether the second run keeps the existing folder: removing and
    // recreating it would lose clip.mov.
    const fs::path marker = user.data_dir() / "INPUT" / "clip.mov";
    { std::ofstream(marker) << "x"; }

    TaskProgress second;
    const Result<SetupFolders> again = setup_folders({}, {}, {}, second);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(std::get<0>(*again), user.data_dir() / "INPUT");
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(second.position(), 3u);
}

TEST(SetupFolders, FolderAlreadySetIsCreatedWhereItIs) {
    UserFolders user;
    test::TempDir elsewhere;
    // Neither card nor INPUT exists yet, so the setup has to create the missing parent as well.
    // The chosen path comes back unchanged, and no default INPUT appears beside it.
    const fs::path chosen = elsewhere / "card" / "INPUT";
    TaskProgress progress("kept");
    const Result<SetupFolders> folders = setup_folders(chosen, {}, {}, progress);
    ASSERT_TRUE(folders);
    EXPECT_EQ(std::get<0>(*folders), chosen);
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_FALSE(fs::exists(user.data_dir() / "INPUT"));
}

TEST(SetupFolders, FileWhereUnsortedShouldBeStopsTheSetupThere) {
    UserFolders user;
    // An ofstream does not create missing folders, so the parent must exist before the blocking
    // file can be written.
    fs::create_directories(user.data_dir());
    { std::ofstream(user.data_dir() / "UNSORTED") << "in the way"; }
    TaskProgress progress;
    const Result<SetupFolders> folders = setup_folders({}, {}, {}, progress);
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().message(), "Not a directory");
    EXPECT_TRUE(fs::is_directory(user.data_dir() / "INPUT"));
    EXPECT_TRUE(fs::is_regular_file(user.data_dir() / "UNSORTED"));
    EXPECT_FALSE(fs::exists(user.data_dir() / "PROCESSED"));
    // Only INPUT is counted, yet the label already names UNSORTED: the label is set before a
    // folder is handled, and the position rises after it succeeds. PROCESSED comes later and is
    // not reached.
    EXPECT_EQ(progress.position(), 1u);
    EXPECT_EQ(progress.label(), "Setting default for UNSORTED");
}

TEST(SetupFolders, NoPerUserFolderFailsBeforeCreatingAnything) {
    UserFolders user;
    // Both variables go, since the data folder can be derived from HOME when XDG_DATA_HOME is
    // unset.
    user.dirs.set_env("HOME", std::nullopt);
    user.dirs.set_env("XDG_DATA_HOME", std::nullopt);
    TaskProgress progress("Init Task");
    const Result<SetupFolders> folders = setup_folders({}, {}, {}, progress);
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().message(), "failed to get project dir");
    // The label and position keep their starting values, so the lookup fails before the first
    // folder's step begins.
    EXPECT_EQ(progress.label(), "Init Task");
    EXPECT_EQ(progress.position(), 0u);
    EXPECT_FALSE(fs::exists(user.data_dir()));
}

TEST(ResetTimeline, GivesAnEmptyTimelineAndCompletesTheRecord) {
    TaskProgress progress("starting thread", 2);
    // Puts the record at 1 of 2, so the step taken by reset_timeline brings it to its total.
    progress.increment();
    const Timeline timeline = reset_timeline(progress);
    EXPECT_EQ(timeline, empty_timeline());
    EXPECT_TRUE(timeline.entries.empty());
    EXPECT_EQ(progress.label(), "setting value");
    EXPECT_EQ(progress.position(), 2u);
}

}  // namespace
}  // namespace lumo
