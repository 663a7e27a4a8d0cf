#include "platform/folders.hpp"

#include <cstdlib>

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

// The XDG variable when it holds an absolute path (a relative one is to be ignored), else the fallback
// below HOME; HOME must be absolute too, or the folder would move with the current folder.
Result<fs::path> user_folder(const char* xdg_variable, const char* below_home) {
    const char* xdg = std::getenv(xdg_variable);
    if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute()) return fs::path(home) / below_home;
    return fail(std::string("cannot name the user's folder: neither ") + xdg_variable +
                " nor HOME holds an absolute path");
}

}  // namespace

Result<fs::path> local_app_data_dir() {
    return user_folder("XDG_DATA_HOME", ".local/share");
}

Result<fs::path> roaming_app_data_dir() {
    return user_folder("XDG_CONFIG_HOME", ".config");
}

}  // namespace lumo::platform
