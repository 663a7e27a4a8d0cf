// The recursive file listing of the rescans and the folder import.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/task_progress.hpp"
#include "engine/util.hpp"
#include "support/deep_folders.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::make_too_deep_chain;
using test::TempDir;

// Enumeration order is up to the file system, so listings are compared as sets. A set also
// swallows duplicates, so a test that must rule them out checks the size too.
std::set<fs::path> as_set(const std::vector<fs::path>& paths) {
    return {paths.begin(), paths.end()};
}

TEST(ListFiles, ListsRegularFilesDepthFirstAndSkipsLinksAndSpecialFiles) {
    TempDir root;
    const fs::path a = root.write_file("a.mov", "a");
    const fs::path c = root.write_file("b/c.jpg", "c");
    const fs::path e = root.write_file("b/d/e.txt", "e");
    fs::create_directories(root / "empty");
    // Following this link would list c.jpg and e.txt a second time under link_to_folder.
    fs::create_directory_symlink(root / "b", root / "link_to_folder");
    fs::create_symlink(a, root / "link_to_file");
    fs::create_symlink(root / "nowhere", root / "dangling");
    // Opening a pipe without a writer blocks; it must never count as a file.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    // A second pipe two folders down shows that the rule holds below the top level as well.
    ASSERT_EQ(::mkfifo((root / "b" / "d" / "pipe2").c_str(), 0600), 0);

    TaskProgress progress("before");
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(as_set(*files), (std::set<fs::path>{a, c, e}));
    // Catches a file listed twice, which the set comparison cannot see.
    ASSERT_EQ(files->size(), 3u);

    // The folder b's files stand together, where the enumeration reached b.
    const auto in_b = [&](const fs::path& p) { return p == c || p == e; };
    // With three files of which two lie in b, the first of those two cannot be the last entry, so
    // first_b + 1 stays inside the vector.
    const auto first_b = std::find_if(files->begin(), files->end(), in_b);
    ASSERT_NE(first_b, files->end());
    EXPECT_TRUE(in_b(*(first_b + 1)));

    // Paths are the folder joined with the names, as given.
    for (const fs::path& file : *files) EXPECT_EQ(file.string().rfind(root.path().string() + "/", 0), 0u);

    // Each file found replaces the label, so the last file in the list is the one left showing.
    // The name follows "found" without a space.
    EXPECT_EQ(progress.label(), "found" + files->back().filename().string());
}

TEST(ListFiles, NameThatIsNotUtf8IsListedAndLabelledAsFilenameError) {
    TempDir root;
    // The byte FF never occurs in UTF-8. The returned path keeps it unchanged; only the label
    // falls back to a fixed text.
    const fs::path odd = root.write_file("sub/clip\xFF.mov", "x");
    TaskProgress progress;
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, std::vector<fs::path>{odd});
    EXPECT_EQ(progress.label(), "foundfilename error");

    // Listing only this folder leaves one candidate for the final label; listing root would find
    // two files in either order.
    TaskProgress single;
    root.write_file("only/clip01.mov", "x");
    ASSERT_TRUE(list_files(root / "only", single));
    EXPECT_EQ(single.label(), "foundclip01.mov");
}

TEST(ListFiles, EmptyFolderGivesNothingAndKeepsTheLabel) {
    TempDir root;
    // Folders are walked but are not results themselves, and only a file that is found changes the
    // label.
    fs::create_directories(root / "x" / "y");
    TaskProgress progress("unchanged");
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->empty());
    EXPECT_EQ(progress.label(), "unchanged");
}

TEST(ListFiles, FolderGivenAsALinkIsFollowed) {
    TempDir root;
    const fs::path clip = root.write_file("real/clip.mp4", "x");
    fs::create_directory_symlink(root / "real", root / "alias");
    TaskProgress progress;
    const Result<std::vector<fs::path>> files = list_files(root / "alias", progress);
    ASSERT_TRUE(files);
    // Only links met during the walk are skipped, not the starting folder. The result keeps the
    // alias prefix rather than the resolved "real".
    EXPECT_EQ(*files, std::vector<fs::path>{root / "alias" / "clip.mp4"});
}

TEST(ListFiles, FolderThatCannotBeOpenedFailsWithTheSystemError) {
    TempDir root;
    const fs::path file = root.write_file("plain.txt", "x");
    struct Case {
        fs::path folder;
        std::string error;
    };
    const Case cases[] = {
        {"", "No such file or directory"},
        {root / "missing", "No such file or directory"},
        {file, "Not a directory"},
    };
    for (const Case& c : cases) {
        TaskProgress progress("kept");
        const Result<std::vector<fs::path>> files = list_files(c.folder, progress);
        ASSERT_FALSE(files) << c.folder;
        EXPECT_EQ(files.error().message(), c.error) << c.folder;
        EXPECT_EQ(progress.label(), "kept");
    }
}

TEST(ListFiles, SubFolderThatCannotBeOpenedFailsTheWholeListing) {
    TempDir root;
    root.write_file("first/clip.mov", "x");
    root.write_file("zz.mov", "x");
    // A name of 250 bytes is legal by itself, so it is the length of the whole path that makes
    // opening fail.
    const std::string long_name(250, 'n');
    fs::create_directory(root / "deep");
    make_too_deep_chain(root / "deep", long_name, 20);  // 20 × 251 bytes, past the 4096 of a path
    TaskProgress progress;
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    // The readable files are not handed back as a partial list, whether they were reached before
    // or after the failure.
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message(), "File name too long");
    test::remove_tree(root.path(), "deep");
}

TEST(ListFiles, ACardListingGoesOnAndNamesWhatItLeftOut) {
    TempDir root;
    const fs::path first = root.write_file("first/clip.mov", "x");
    const fs::path last = root.write_file("zz.mov", "x");
    // This file lies beside the start of the chain, so it must still be listed although a folder
    // further down cannot be read.
    const fs::path inner = root.write_file("deep/inner.mov", "x");
    const std::string long_name(250, 'n');
    make_too_deep_chain(root / "deep", long_name, 20);
    // Finds the first folder whose path reaches 4096 bytes, each level adding 251. If root /
    // "deep" took 20 bytes, 16 levels would give 4036 and the 17th 4287, well within the 20 levels
    // made.
    fs::path unreadable = root / "deep";
    while (unreadable.native().size() < 4096) unreadable /= long_name;
    fs::create_directory_symlink(root / "first", root / "link_to_folder");
    fs::create_symlink(last, root / "link_to_file");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    TaskProgress progress;
    FileFailures unlisted;
    // Passing a FileFailures switches the listing from stopping at the first unreadable subfolder
    // to recording it and going on.
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress, &unlisted);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(as_set(*files), (std::set<fs::path>{first, last, inner}));
    // Sorted by path, so the order does not depend on the enumeration. The chain gives one entry
    // only, since nothing below the unreadable folder is reached.
    EXPECT_EQ(unlisted.sorted(), (std::vector<FileFailure>{
                                     {unreadable, "could not be read: File name too long"},
                                     {root / "link_to_file", "a symbolic link, not followed"},
                                     {root / "link_to_folder", "a symbolic link, not followed"},
                                     {root / "pipe", "neither a file nor a folder, left out"},
                                 }));

    // The picked folder itself failing is still the listing's error.
    FileFailures none;
    const Result<std::vector<fs::path>> missing = list_files(root / "missing", progress, &none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
    EXPECT_TRUE(none.empty());
    test::remove_tree(root.path(), "deep");
}

}  // namespace
}  // namespace lumo
