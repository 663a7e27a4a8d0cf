/*
 * Makes a uniquely named folder per object and deletes it with the object; the free functions read
 * back and list what a test left. Failing to make the folder or open a file throws, so a test
 * stops there, while cleanup ignores errors because a destructor must not throw.
 */
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace lumo::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    // mkdtemp replaces the six X in place, so the pattern must be writable and path_ is taken from
    // it afterwards.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write_file(const fs::path& relative, std::string_view content) const {
    // An absolute path would replace path_ here, so the argument has to be relative.
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<fs::path> entries_named(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> found;
    std::error_code error;
    // With an error code given, a folder that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace lumo::test
