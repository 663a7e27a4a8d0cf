#include "support/temp_user_dirs.hpp"

#include <cstdlib>
#include <stdexcept>

namespace lumo::test {

TempUserDirs::TempUserDirs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary home");
    root_ = pattern;
    std::filesystem::create_directories(home());
    set_env("HOME", home().string());
    set_env("XDG_DATA_HOME", data_home().string());
    set_env("XDG_CONFIG_HOME", (root_ / "config").string());
    set_env("XDG_CACHE_HOME", (root_ / "cache").string());
}

TempUserDirs::~TempUserDirs() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TempUserDirs::set_env(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace lumo::test
