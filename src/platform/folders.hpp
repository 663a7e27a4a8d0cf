#pragma once
// The per-user folders the system offers applications.
#include <filesystem>

#include "base/error.hpp"

namespace lumo::platform {

// The local application-data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// An error when neither names a folder.
Result<std::filesystem::path> local_app_data_dir();

// The roaming application-data folder: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
Result<std::filesystem::path> roaming_app_data_dir();

}  // namespace lumo::platform
