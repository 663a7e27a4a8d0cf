#pragma once
// Stand-ins for what the install workers reach: zenity answers the questions, a fake powershell keeps
// the user PATH in a file of the fake folder, and HOME and the XDG folders point into a fresh home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_bin.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo::test {

struct ShownDialog {
    std::string kind;  // "--question", "--error", "--info"
    std::string title;
    std::string text;
};

class InstallTest : public ::testing::Test {
protected:
    static constexpr const char* USER_PATH_FILE = "user_path";

    InstallTest() {
        display_.set("DISPLAY", ":99");
        display_.set("WAYLAND_DISPLAY", std::nullopt);
        answer(true);
        set_user_path("");
    }

    // The answer zenity gives to every question.
    void answer(bool yes) { bin.add("zenity", yes ? "out Yes\n" : "out No\nexit 1\n"); }

    // A powershell whose read prints the user PATH file and ends with `read_exit`, and whose write ends
    // with `write_exit`.
    void script_powershell(int read_exit, int write_exit) {
        bin.add("powershell", "only-if-arg 3 [Environment]::GetEnvironmentVariable\nout-file " +
                                  std::string(USER_PATH_FILE) + "\nexit " + std::to_string(read_exit) +
                                  "\nonly-if-arg 3 [Environment]::SetEnvironmentVariable\nexit " +
                                  std::to_string(write_exit) + "\n");
    }
    void set_user_path(const std::string& value) {
        bin_dir_file(USER_PATH_FILE, value);
        script_powershell(0, 0);
    }
    void bin_dir_file(const std::string& name, const std::string& content) const {
        std::ofstream(bin.dir() / name, std::ios::binary) << content;
    }

    // The PowerShell commands run so far (the text after "-Command").
    std::vector<std::string> powershell_commands() const {
        std::vector<std::string> commands;
        for (const auto& call : bin.calls("powershell")) commands.push_back(call.empty() ? "" : call.back());
        return commands;
    }

    std::vector<ShownDialog> dialogs() const {
        std::vector<ShownDialog> shown;
        for (const auto& call : bin.calls("zenity")) {
            ShownDialog dialog;
            for (const std::string& arg : call) {
                if (arg == "--question" || arg == "--error" || arg == "--info") dialog.kind = arg;
                if (arg.starts_with("--title=")) dialog.title = arg.substr(8);
                if (arg.starts_with("--text=")) dialog.text = arg.substr(7);
            }
            shown.push_back(dialog);
        }
        return shown;
    }

    TempUserDirs home;
    FakeBin bin;

private:
    ScopedEnv path_ = bin.prepend_to_path();
    ScopedEnv display_;
};

}  // namespace lumo::test
