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
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::set<fs::path> as_set(const std::vector<fs::path>& paths) {
    return {paths.begin(), paths.end()};
}

TEST(ListFiles, ListsRegularFilesDepthFirstAndSkipsLinksAndSpecialFiles) {
    TempDir root;
    const fs::path a = root.write_file("a.mov", "a");
    const fs::path c = root.write_file("b/c.jpg", "c");
    const fs::path e = root.write_file("b/d/e.txt", "e");
    fs::create_directories(root / "empty");
    fs::create_directory_symlink(root / "b", root / "link_to_folder");
    fs::create_symlink(a, root / "link_to_file");
    fs::create_symlink(root / "nowhere", root / "dangling");
    // Opening a pipe without a writer blocks; it must never count as a file.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "b" / "d" / "pipe2").c_str(), 0600), 0);

    TaskProgress progress("before");
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(as_set(*files), (std::set<fs::path>{a, c, e}));
    ASSERT_EQ(files->size(), 3u);

    // The folder b's files stand together, where the enumeration reached b.
    const auto in_b = [&](const fs::path& p) { return p == c || p == e; };
    const auto first_b = std::find_if(files->begin(), files->end(), in_b);
    ASSERT_NE(first_b, files->end());
    EXPECT_TRUE(in_b(*(first_b + 1)));

    // Paths are the folder joined with the names, as given.
    for (const fs::path& file : *files) EXPECT_EQ(file.string().rfind(root.path().string() + "/", 0), 0u);

    EXPECT_EQ(progress.label(), "found" + files->back().filename().string());
}

TEST(ListFiles, NameThatIsNotUtf8IsListedAndLabelledAsFilenameError) {
    TempDir root;
    const fs::path odd = root.write_file("sub/clip\xFF.mov", "x");
    TaskProgress progress;
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, std::vector<fs::path>{odd});
    EXPECT_EQ(progress.label(), "foundfilename error");

    TaskProgress single;
    root.write_file("only/clip01.mov", "x");
    ASSERT_TRUE(list_files(root / "only", single));
    EXPECT_EQ(single.label(), "foundclip01.mov");
}

TEST(ListFiles, EmptyFolderGivesNothingAndKeepsTheLabel) {
    TempDir root;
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

// Makes a chain of folders whose full path is longer than the system accepts, below `parent`: opening
// its deepest folder by path fails even for root.
void make_too_deep_chain(const fs::path& parent, const std::string& name, int levels) {
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
}

// Removes a folder tree through descriptors, where its paths are too long to name.
void remove_tree_at(int parent_fd, const char* name) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..")
            entries.emplace_back(entry_name, entry->d_type == DT_DIR);
    }
    for (const auto& [entry_name, is_dir] : entries) {
        if (is_dir) {
            remove_tree_at(fd, entry_name.c_str());
        } else {
            ::unlinkat(fd, entry_name.c_str(), 0);
        }
    }
    ::closedir(dir);
    ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

TEST(ListFiles, SubFolderThatCannotBeOpenedFailsTheWholeListing) {
    TempDir root;
    root.write_file("first/clip.mov", "x");
    root.write_file("zz.mov", "x");
    const std::string long_name(250, 'n');
    fs::create_directory(root / "deep");
    make_too_deep_chain(root / "deep", long_name, 20);  // 20 × 251 bytes, past the 4096 of a path
    TaskProgress progress;
    const Result<std::vector<fs::path>> files = list_files(root.path(), progress);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message(), "File name too long");

    const int root_fd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    remove_tree_at(root_fd, "deep");
    ::close(root_fd);
}

}  // namespace
}  // namespace lumo
