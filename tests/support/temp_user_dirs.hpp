#pragma once
// A temporary folder standing in for the user's home: HOME and the XDG folders point into it for the
// object's lifetime, and everything under it is removed afterwards.
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::test {

class TempUserDirs {
public:
    TempUserDirs();

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root_ / "home"; }
    // $XDG_DATA_HOME: the local application-data folder.
    std::filesystem::path data_home() const { return root_ / "data"; }
    // Where the program keeps its held-value files under this home.
    std::filesystem::path config_dir() const { return data_home() / "Quorvell" / "Lumo" / "config"; }

    // Sets (or, with nullopt, unsets) one more variable until the object ends.
    void set_env(const std::string& name, std::optional<std::string> value) {
        env_.set(name, std::move(value));
    }

private:
    TempDir root_{"lumo-home-"};  // made first, removed last
    ScopedEnv env_;
};

}  // namespace lumo::test
