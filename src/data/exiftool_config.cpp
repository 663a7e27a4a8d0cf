#include "data/exiftool_config.hpp"

#include <fcntl.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/assets.hpp"
#include "engine/project_dirs.hpp"
#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FILE_NAME = "exiftool_config.pl";
constexpr std::string_view TEMP_SUFFIX = ".pl";
constexpr const char* WRITE_FAILED = "failed to write the ExifTool configuration";

std::string_view config_content() {
    const auto content = assets::exiftool_config_pl();
    return {reinterpret_cast<const char*>(content.data()), content.size()};
}

bool holds_our_config(const fs::path& file) {
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return false;
    auto text = platform::read_to_end(fd.get());
    return text && *text == config_content();
}

// Leaves a file that already holds our configuration as it is; otherwise the file is replaced whole, by a
// rename, so that an ExifTool starting meanwhile reads either the old file or the new one, never a part.
Status write_if_changed(const fs::path& file) {
    if (holds_our_config(file)) return {};
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return fail(Error(error.message()).context(WRITE_FAILED));
    auto temp = platform::TempFile::create_in(file.parent_path(), TEMP_SUFFIX);
    if (!temp) return fail(temp.error().context(WRITE_FAILED));
    if (auto written = temp->write_all(config_content()); !written) return fail(written.error().context(WRITE_FAILED));
    if (auto persisted = temp->persist(file); !persisted) return fail(persisted.error().context(WRITE_FAILED));
    return {};
}

}  // namespace

Result<fs::path> exiftool_config_path() {
    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error().context(WRITE_FAILED));
    const fs::path file = dirs->config_dir / FILE_NAME;

    static std::mutex lock;
    // The file known to hold our configuration: checked once per run, not at every ExifTool start.
    static std::optional<fs::path> checked;
    std::lock_guard guard(lock);
    if (checked == file) return file;
    if (auto written = write_if_changed(file); !written) return fail(written.error());
    checked = file;
    return file;
}

}  // namespace lumo
