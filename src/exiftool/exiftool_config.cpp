/*
 * Supplies the built-in ExifTool configuration as a file on disk and gives its path.
 */
#include "exiftool/exiftool_config.hpp"

#include <string_view>

#include "base/assets.hpp"
#include "platform/config_file.hpp"

namespace lumo {

namespace {

constexpr std::string_view FILE_NAME = "exiftool_config.pl";
constexpr std::string_view WRITE_FAILED = "failed to write the ExifTool configuration";

}  // namespace

Result<std::filesystem::path> exiftool_config_path() {
    const auto content = assets::exiftool_config_pl();
    // The size travels with the pointer, so the content needs no terminating zero.
    return config_file(FILE_NAME, {reinterpret_cast<const char*>(content.data()), content.size()},
                       WRITE_FAILED);
}

}  // namespace lumo
