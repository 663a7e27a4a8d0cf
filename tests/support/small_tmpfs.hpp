#pragma once
// A small file system of its own for one test: a tmpfs mounted on a folder (which needs root, as CI runs),
// unmounted at the end. A folder on it can run out of space or turn read-only for real, and a move or copy
// into it really crosses file systems.
#include <cstddef>
#include <filesystem>
#include <optional>

namespace lumo::test {

class SmallTmpfs {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) on `folder`, which is made when missing.
    SmallTmpfs(std::filesystem::path folder, std::size_t bytes);
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs();

    // False when the mount was refused (not root, or no mount allowed here): the test skips or pretends.
    bool mounted() const { return mounted_; }
    // The mounted folder; none where nothing could be mounted.
    std::optional<std::filesystem::path> path() const;
    // Gives the file system a new size, keeping its files: room freed, or taken away.
    bool resize(std::size_t bytes);
    // Fills the file system until nothing more fits, with one file of its own; returns that file, whose
    // removal gives the room back.
    std::filesystem::path fill() const;
    // Turns the file system read-only, keeping its files, as a locked card is.
    bool make_read_only();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace lumo::test
