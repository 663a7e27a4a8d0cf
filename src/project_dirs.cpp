#include "project_dirs.hpp"

#include <cstdlib>

namespace lumo {

namespace {

constexpr const char* ORGANISATION = "Quorvell";
constexpr const char* APPLICATION = "Lumo";

// The local application-data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path local_app_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return {};
}

}  // namespace

Result<ProjectDirs> project_dirs() {
    const std::filesystem::path base = local_app_data_dir();
    if (base.empty()) return fail(PROJECT_DIRS_ERROR);
    const std::filesystem::path root = base / ORGANISATION / APPLICATION;
    return ProjectDirs{root / "config", root / "data", root / "cache"};
}

}  // namespace lumo
