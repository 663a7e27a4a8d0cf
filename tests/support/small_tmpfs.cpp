/*
 * Mounts a tmpfs in the constructor and detaches it in the destructor; mounted_ records whether
 * that worked and guards the later mount calls. Resizing and turning read-only are remounts of the
 * same folder, so the files stay.
 */
#include "support/small_tmpfs.hpp"

#include <sys/mount.h>

#include <fstream>
#include <string>

namespace lumo::test {

namespace {

constexpr const char* TMPFS = "tmpfs";
// Passed again on each remount, since a remount replaces the flags instead of adding to them.
constexpr unsigned long FLAGS = MS_NOSUID | MS_NODEV;

std::string size_option(std::size_t bytes) {
    return "size=" + std::to_string(bytes);
}

}  // namespace

SmallTmpfs::SmallTmpfs(std::filesystem::path folder, std::size_t bytes) : folder_(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    mounted_ = ::mount(TMPFS, folder_.c_str(), TMPFS, FLAGS, size_option(bytes).c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
    // Detached, so that a file still open somewhere cannot keep the mount (and the test's folder) alive.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::optional<std::filesystem::path> SmallTmpfs::path() const {
    if (!mounted_) return std::nullopt;
    return folder_;
}

bool SmallTmpfs::resize(std::size_t bytes) {
    return mounted_ &&
           ::mount(TMPFS, folder_.c_str(), TMPFS, MS_REMOUNT | FLAGS, size_option(bytes).c_str()) == 0;
}

// Needs mounted() to be true, or the loop would fill the file system under the folder instead.
std::filesystem::path SmallTmpfs::fill() const {
    const std::filesystem::path filler = folder_ / "filler";
    std::ofstream file(filler, std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    // Flushing each block makes the stream notice a full file system at that block, not later from
    // its buffer.
    while (file.write(block.data(), block.size()) && file.flush()) {
    }
    return filler;
}

bool SmallTmpfs::make_read_only() {
    return mounted_ && ::mount(TMPFS, folder_.c_str(), TMPFS, MS_REMOUNT | MS_RDONLY | FLAGS, nullptr) == 0;
}

}  // namespace lumo::test
