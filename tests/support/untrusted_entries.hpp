#pragma once
// What a card or a project folder may hold besides regular files, made for a test: symbolic links to a
// file or a folder outside, a FIFO, a socket, a device. A copy or move that followed or waited on one of
// them would read what lies outside, or hang.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumo::test {

struct UntrustedEntry {
    std::string name;
    mode_t kind;  // S_IFLNK, S_IFIFO, S_IFSOCK, S_IFCHR
};

// Makes each kind under `folder`, the links pointing at `outside_file` and `outside_folder`; a kind the
// system refuses (a device, where the test may not make one) is left out of the list returned.
std::vector<UntrustedEntry> make_untrusted_entries(const std::filesystem::path& folder,
                                                   const std::filesystem::path& outside_file,
                                                   const std::filesystem::path& outside_folder);

// The kind of what stands at `path` itself; 0 when nothing does.
mode_t entry_kind(const std::filesystem::path& path);

// Runs `work`; when it has not returned after `limit`, every FIFO below `folder` is given a writer that
// goes away at once, so that a read waiting on one ends. False when that was needed.
bool returns_within(std::chrono::seconds limit, const std::filesystem::path& folder,
                    const std::function<void()>& work);

}  // namespace lumo::test
