#pragma once
// Our ExifTool configuration (defining the XMP group "XMP-custom"), kept in the per-user configuration
// folder where every ExifTool we start is pointed at it.
#include <filesystem>

#include "base/error.hpp"

namespace lumo {

// The path of the configuration file. The first call of a run writes it unless it already holds our
// configuration (a file with other content is replaced whole); later calls return it. An error when the
// file cannot be written; the next call tries again.
Result<std::filesystem::path> exiftool_config_path();

}  // namespace lumo
