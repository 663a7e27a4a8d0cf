#include "platform/project_dirs.hpp"

#include "platform/folders.hpp"

namespace lumo {

namespace {

constexpr const char* ORGANISATION = "Quorvell";
constexpr const char* APPLICATION = "Lumo";

}  // namespace

Result<ProjectDirs> project_dirs() {
    // The roaming folders are not computed: nothing uses them.
    auto base = platform::local_app_data_dir();
    if (!base) return fail(PROJECT_DIRS_ERROR);
    const std::filesystem::path root = *base / ORGANISATION / APPLICATION;
    return ProjectDirs{root / "config", root / "data", root / "cache"};
}

}  // namespace lumo
