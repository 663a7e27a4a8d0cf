/*
 * Fills a folder with entries that are not regular files and runs work on such a folder under a
 * time limit. Links must succeed or an exception ends the setup, while a fifo, socket or device
 * that the system refuses is left out of the returned list, so tests should loop over that list.
 */
#include "support/untrusted_entries.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

namespace lumo::test {

namespace fs = std::filesystem;

std::vector<UntrustedEntry> make_untrusted_entries(const fs::path& folder, const fs::path& outside_file,
                                                   const fs::path& outside_folder) {
    fs::create_directories(folder);
    std::vector<UntrustedEntry> made;
    fs::create_symlink(outside_file, folder / "link.mov");
    made.push_back({"link.mov", S_IFLNK});
    fs::create_directory_symlink(outside_folder, folder / "folder-link.mov");
    made.push_back({"folder-link.mov", S_IFLNK});
    if (::mkfifo((folder / "fifo.mov").c_str(), 0644) == 0) made.push_back({"fifo.mov", S_IFIFO});
    const fs::path socket_path = folder / "socket.mov";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing NUL: with a sun_path of 108 bytes, 107 characters fit
    // and 108 are skipped.
    if (sock >= 0 && socket_path.native().size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
        if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            made.push_back({"socket.mov", S_IFSOCK});
    }
    if (sock >= 0) ::close(sock);
    // The null device's numbers: reading it would give nothing, but it must not even be opened.
    if (::mknod((folder / "device.mov").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0)
        made.push_back({"device.mov", S_IFCHR});
    return made;
}

mode_t entry_kind(const fs::path& path) {
    struct stat info {};
    // lstat looks at a link itself, so a symlink gives S_IFLNK and not its target's kind.
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & S_IFMT;
}

bool returns_within(std::chrono::seconds limit, const fs::path& folder, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return true;
    }
    std::error_code error;
    // The work may be stuck on a fifo, and a future from std::async waits for its thread when
    // destroyed. Opening each fifo for writing and closing it again lets a blocked reader go on;
    // this repeats until the work ends.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (entry_kind(it->path()) != S_IFIFO) continue;
            // With no reader there, O_NONBLOCK makes this fail at once instead of blocking here
            // too.
            const int writer = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
    }
    // Passes on an exception from the work; finishing late still gives false.
    done.get();
    return false;
}

}  // namespace lumo::test
