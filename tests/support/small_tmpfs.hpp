#pragma once
// A small file system of its own for one test, so that a folder can run out of space for real: a tmpfs
// mounted on a folder (which needs root, as CI runs), unmounted at the end.
#include <cstddef>
#include <filesystem>

namespace lumo::test {

class SmallTmpfs {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) on `folder`, which is made when missing.
    SmallTmpfs(std::filesystem::path folder, std::size_t bytes);
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs();

    // False when the mount was refused (not root, or no mount allowed here): the test is skipped then.
    bool mounted() const { return mounted_; }
    // Gives the file system a new size, keeping its files: room freed, or taken away.
    bool resize(std::size_t bytes);

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace lumo::test
