#pragma once
// A fresh folder for one test, removed with everything in it at the end.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

class TempDir {
public:
    // Made under the system's temporary folder, named `prefix` and six random characters.
    explicit TempDir(std::string_view prefix = "lumo-test-");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // path() / relative
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes `content` to path() / relative, making the folders above it; returns the file's path.
    std::filesystem::path write_file(const std::filesystem::path& relative,
                                     std::string_view content = {}) const;

private:
    std::filesystem::path path_;
};

// The whole content of a file (empty when it cannot be read).
std::string read_file(const std::filesystem::path& file);

// The entries directly in `folder` whose names begin with `prefix`, in name order.
std::vector<std::filesystem::path> entries_named(const std::filesystem::path& folder,
                                                 std::string_view prefix);

}  // namespace lumo::test
