/*
 * Points HOME and three XDG variables into the temporary root; of these folders, the constructor
 * creates only home().
 */
#include "support/temp_user_dirs.hpp"

namespace lumo::test {

TempUserDirs::TempUserDirs() {
    std::filesystem::create_directories(home());
    env_.set("HOME", home().string())
        .set("XDG_DATA_HOME", data_home().string())
        .set("XDG_CONFIG_HOME", (root_ / "config").string())
        .set("XDG_CACHE_HOME", (root_ / "cache").string());
}

}  // namespace lumo::test
