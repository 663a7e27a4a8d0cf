#include "data/exiftool_config.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "assets.hpp"
#include "platform/unique_fd.hpp"

namespace lumo {

namespace {

constexpr std::string_view FOLDER_TEMPLATE = "lumo-exiftool-XXXXXX";
constexpr std::string_view FILE_NAME = "exiftool_config.pl";
constexpr std::string_view WRITE_FAILED = "failed to write the ExifTool configuration";

// Removes the folder when the program ends normally (tests); the application leaves with _Exit, so a
// run leaves its one small file behind in the temporary folder, which the system cleans.
struct ConfigFolder {
    std::filesystem::path folder;
    ~ConfigFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

Result<std::filesystem::path> write_config(ConfigFolder& owner) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(Error(ec.message()).context(std::string(WRITE_FAILED)));
    // mkdtemp makes a fresh folder that only we can enter: nobody can plant or swap the file in it.
    std::string pattern = (temp / FOLDER_TEMPLATE).native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(Error(errno_text(errno)).context(std::string(WRITE_FAILED)));
    }
    owner.folder = pattern;
    const std::filesystem::path file = owner.folder / FILE_NAME;
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(Error(errno_text(errno)).context(std::string(WRITE_FAILED)));
    const auto content = assets::exiftool_config_pl();
    auto written =
        platform::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    if (!written) return fail(written.error().context(std::string(WRITE_FAILED)));
    return file;
}

}  // namespace

Result<std::filesystem::path> exiftool_config_path() {
    static std::mutex lock;
    static ConfigFolder owner;
    static std::optional<std::filesystem::path> path;
    std::lock_guard guard(lock);
    if (path) return *path;
    // A failed attempt leaves nothing behind and is tried again at the next call.
    std::error_code ignored;
    if (!owner.folder.empty()) std::filesystem::remove_all(owner.folder, ignored);
    owner.folder.clear();
    auto written = write_config(owner);
    if (!written) return written;
    path = *written;
    return *path;
}

}  // namespace lumo
