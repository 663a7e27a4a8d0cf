#pragma once
// The per-user folders of the program, under the local application-data folder: "Quorvell", "Lumo", then
// "config" (the held-value files), "data" (the default project folders) or "cache" (downloads).
#include <filesystem>

#include "base/error.hpp"

namespace lumo {

inline constexpr const char* PROJECT_DIRS_ERROR = "failed to get project dir";

struct ProjectDirs {
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
};

// Asked anew at each use; creates nothing. Fails with PROJECT_DIRS_ERROR when the system names no
// application-data folder.
Result<ProjectDirs> project_dirs();

}  // namespace lumo
