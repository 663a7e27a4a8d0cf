#include "support/mounted_tmpfs.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumo::test {

namespace fs = std::filesystem;

MountedTmpfs::MountedTmpfs() {
    std::string folder = (fs::temp_directory_path() / "lumo-tmpfs-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16m,mode=0700") !=
        0) {
        ::rmdir(folder.c_str());
        return;
    }
    path_ = folder;
}

MountedTmpfs::~MountedTmpfs() {
    if (!path_) return;
    // Detached, so that a file a failed test left open does not keep the mount.
    ::umount2(path_->c_str(), MNT_DETACH);
    ::rmdir(path_->c_str());
}

}  // namespace lumo::test
