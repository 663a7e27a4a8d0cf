#pragma once
// A temporary folder standing in for the user's home: HOME and the XDG folders point into it for the
// object's lifetime, and everything under it is removed afterwards.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

class TempUserDirs {
public:
    TempUserDirs();
    ~TempUserDirs();
    TempUserDirs(const TempUserDirs&) = delete;
    TempUserDirs& operator=(const TempUserDirs&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    // $XDG_DATA_HOME: the local application-data folder.
    std::filesystem::path data_home() const { return root_ / "data"; }
    // Where the program keeps its held-value files under this home.
    std::filesystem::path config_dir() const { return data_home() / "Quorvell" / "Lumo" / "config"; }

    // Sets (or, with nullopt, unsets) a variable until the object ends.
    void set_env(const std::string& name, const std::optional<std::string>& value);

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace lumo::test
