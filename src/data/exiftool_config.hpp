#pragma once
// Our ExifTool configuration, written once per run to a private file that every ExifTool is pointed at.
#include <filesystem>

#include "error.hpp"

namespace lumo {

// The path of the configuration file (defining the XMP group "XMP-custom"). Made at the first call in a
// folder of its own under the system's temporary folder, readable by us only; later calls return it.
Result<std::filesystem::path> exiftool_config_path();

}  // namespace lumo
