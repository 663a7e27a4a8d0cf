#pragma once
// A small file system of its own for one test, so that a move or copy really crosses file systems: a tmpfs
// mounted on a fresh folder where the test may mount one (as root), removed again at the end.
#include <filesystem>
#include <optional>

namespace lumo::test {

class MountedTmpfs {
public:
    MountedTmpfs();
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;
    ~MountedTmpfs();

    // The mounted folder; none where nothing could be mounted (the test then pretends, see
    // FileSystemGaps::separate_file_systems).
    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace lumo::test
