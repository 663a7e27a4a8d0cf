/*
 * Makes a uniquely named folder under the absolute temporary folder and ties its life to one
 * object. The path is the only state: a non-empty path means this object must delete that folder,
 * so moves hand the path over and empty the source, and the destructor and move assignment both
 * delete through the same helper.
 */
#include "platform/private_temp_dir.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* RANDOM_TEMPLATE = "XXXXXX";

}  // namespace

Result<fs::path> system_temp_folder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return fail(error.message());
    fs::path absolute = fs::absolute(base, error);
    if (error) return fail(error.message());
    return absolute;
}

Result<PrivateTempDir> PrivateTempDir::create(std::string_view prefix) {
    auto base = system_temp_folder();
    if (!base) return fail(base.error());
    std::string pattern = (*base / (std::string(prefix) + RANDOM_TEMPLATE)).native();
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy, which
    // then holds the real name.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
    if (::mkdtemp(buffer.data()) == nullptr) return fail(errno_text(errno));
    return PrivateTempDir(fs::path(buffer.data()));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from path has no guaranteed value; left filled, the source's destructor would delete
    // the folder now owned here.
    other.path_.clear();
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir() { remove(); }

void PrivateTempDir::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
}

Status PrivateTempDir::write_new_file(std::string_view name, std::string_view data, int mode) const {
    const fs::path file = path_ / std::string(name);
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return fail(errno_text(errno));
    if (auto written = write_all(fd.get(), data); !written) return written;
    // Closed by hand because close can report a late write error; release() first gives up
    // ownership, so the descriptor is not closed twice.
    if (::close(fd.release()) != 0) return fail(errno_text(errno));
    return {};
}

}  // namespace lumo::platform
