#pragma once
// A uniquely named new file: ".tmp", six random letters or digits, then a suffix. It is created
// exclusively and deleted when its owner goes away, unless it was moved onto its target first.
#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace lumo::platform {

class TempFile {
public:
    // Creates the file in `folder`. Make it the target's folder: the final rename cannot cross file
    // systems.
    static Result<TempFile> create_in(const std::filesystem::path& folder, std::string_view suffix);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }

    Status write_all(std::string_view data);

    // Flushes and closes the file and renames it onto `target`, replacing a file there. On failure the
    // error is the system's description alone, and the file is still deleted when its owner goes away.
    Status persist(const std::filesystem::path& target);

    // Flushes the contents to disk and closes the file; the file stays, still deleted with its owner.
    Status sync_and_close();
    // The file is no longer deleted with its owner: it was moved onto its target by other means.
    void keep() { path_.clear(); }

private:
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void discard() noexcept;

    int fd_ = -1;
    std::filesystem::path path_;  // empty once moved onto its target
};

}  // namespace lumo::platform
