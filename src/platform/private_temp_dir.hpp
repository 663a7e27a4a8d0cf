#pragma once
// A fresh folder of our own (mode 0700) in the system's temporary folder, removed with everything in it
// when its owner goes away. Nobody else can put or swap a file in it, whatever the shared folder allows.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

namespace lumo::platform {

// The system's temporary folder ($TMPDIR, else /tmp), made absolute: a relative spelling would name
// another folder, or read as an option, in the programs that are handed a path inside it.
Result<std::filesystem::path> system_temp_folder();

class PrivateTempDir {
public:
    // Made as `prefix` and six random characters in the system's temporary folder ($TMPDIR, else /tmp).
    static Result<PrivateTempDir> create(std::string_view prefix);

    PrivateTempDir(PrivateTempDir&& other) noexcept;
    PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    ~PrivateTempDir();

    const std::filesystem::path& path() const { return path_; }

    // Creates `name` in the folder exclusively (never an existing file or link) with `mode`, and writes
    // `data` into it.
    Status write_new_file(std::string_view name, std::string_view data, int mode) const;

private:
    explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;  // empty once moved from
};

}  // namespace lumo::platform
