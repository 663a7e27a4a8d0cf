#pragma once
// A folder that cannot be opened by its path, even by root: a chain of folders whose full path is longer
// than the system accepts. Permission bits would not stop root, which CI runs as.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

// Makes `levels` nested folders named `name` below `parent`; with 20 levels of 250 bytes, opening the
// deepest by path fails with "File name too long".
inline void make_too_deep_chain(const std::filesystem::path& parent, const std::string& name, int levels) {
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
inline void remove_tree_at(int parent_fd, const char* name) {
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

inline void remove_tree(const std::filesystem::path& parent, const char* name) {
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    remove_tree_at(fd, name);
    ::close(fd);
}

}  // namespace lumo::test
