// A Debian machine missing each outside program in turn: its install task runs through the stand-ins and
// the installers the program carries to the package manager, and the restarted program finds it.
//
// The machine's PATH holds the stand-ins (as they sit beside the executable), the dialog stand-in and
// a folder of the few system tools the scripts use; a recording apt-get "installs" a package by linking
// the real program into that folder. Nothing is really installed or removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "exiftool/exiftool_process.hpp"
#include "support/fake_bin.hpp"
#include "support/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "tasks/install_exiftools.hpp"
#include "tasks/restart.hpp"
#include "update/dependency_probe.hpp"
#include "update/ffmpeg_install.hpp"
#include "update/imagemagick_install.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

// What the stand-ins, the installers and the restarted program's probe need of the system.
const char* const SYSTEM_TOOLS[] = {"cat", "dirname", "env", "grep", "id", "mkdir", "mv", "sed", "setsid"};

struct MissingProgram {
    const char* name;
    std::function<Status(TaskProgress)> install;
    std::function<bool()> is_present;
    const char* package;        // what apt-get is asked to install
    const char* restart_probe;  // the probe's command line, as the restarted program runs it
    const char* installed_label;
};

class DebianMachine : public ::testing::Test {
protected:
    DebianMachine() {
        fs::create_directories(system_tools());
        fs::create_directories(stand_ins());
        for (const char* tool : SYSTEM_TOOLS)
            fs::create_symlink(fs::path("/usr/bin") / tool, system_tools() / tool);
        for (const char* stand_in : {"cmd", "winget", "powershell", "magick"})
            fs::copy_file(exe_dir() / stand_in, stand_ins() / stand_in);
        // apt-get records its calls; "install -y PACKAGE" links the real program into the system folder.
        write_program(system_tools() / "apt-get",
                      "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + apt_log().string() +
                          "'\n"
                          "[ \"$1\" = install ] || exit 0\n"
                          "case $3 in\n"
                          "imagemagick) exec /bin/ln -s /usr/bin/convert '" +
                          system_tools().string() +
                          "/convert' ;;\n"
                          "libimage-exiftool-perl) exec /bin/ln -s /usr/bin/exiftool '" +
                          system_tools().string() +
                          "/exiftool' ;;\n"
                          "ffmpeg) exec /bin/ln -s /usr/bin/ffmpeg '" +
                          system_tools().string() +
                          "/ffmpeg' ;;\n"
                          "esac\nexit 100\n");
        // Run as an ordinary user, the scripts ask pkexec to run the package manager as root.
        write_program(system_tools() / "pkexec", "#!/bin/sh\nexec \"$@\"\n");
        dialogs.add("zenity", "out Yes\n");
        env.set("PATH", stand_ins().string() + ":" + dialogs.dir().string() + ":" + system_tools().string())
            .set("DISPLAY", ":99")
            .set("WAYLAND_DISPLAY", std::nullopt);
    }

    static void write_program(const fs::path& file, const std::string& script) {
        std::ofstream(file) << script;
        fs::permissions(file, fs::perms::owner_all);
    }

    fs::path system_tools() const { return root.path() / "usr-bin"; }
    fs::path stand_ins() const { return root.path() / "lumo"; }
    fs::path apt_log() const { return root.path() / "apt-get.log"; }

    // What the restarted program's probe found: its exit status, written once it has run.
    std::string restarted_probe(const std::string& probe_command) {
        const fs::path marker = root.path() / "probed";
        const fs::path program = stand_ins() / "lumo-file-sorter";
        write_program(program, "#!/bin/sh\n" + probe_command + " >/dev/null 2>&1\necho $? > '" +
                                   marker.string() + ".new'\nmv '" + marker.string() + ".new' '" +
                                   marker.string() + "'\n");
        EXPECT_EXIT(
            {
                TaskProgress progress("Restarting");
                (void)restart_program(progress, program);
                std::_Exit(7);
            },
            ::testing::ExitedWithCode(0), "");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read_file(marker);
    }

    TempDir root;
    TempUserDirs home;
    FakeBin dialogs;
    ScopedEnv env;
};

TEST_F(DebianMachine, EachMissingProgramIsInstalledAndFoundAfterTheRestart) {
    const MissingProgram programs[] = {
        {"FFmpeg", install_ffmpeg, ffmpeg_is_present, "ffmpeg", "ffmpeg -version",
         "FFmpeg installed successfully"},
        {"ExifTool", [](TaskProgress progress) { return install_exiftool(std::move(progress)); },
         exiftool_is_present, "libimage-exiftool-perl", "exiftool -ver", "ExifTool installed successfully"},
        {"ImageMagick", install_imagemagick, imagemagick_is_installed, "imagemagick", "magick --version",
         "PATH updated successfully"},
    };
    for (const MissingProgram& missing : programs) {
        SCOPED_TRACE(missing.name);
        fs::remove(apt_log());
        ASSERT_FALSE(missing.is_present()) << "missing before its install";
        ASSERT_NE(restarted_probe(missing.restart_probe), "0\n");

        TaskProgress progress(std::string("Installing ") + missing.name);
        auto installed = missing.install(progress);
        ASSERT_TRUE(installed) << installed.error().full_report();
        EXPECT_EQ(progress.label(), missing.installed_label);
        EXPECT_EQ(read_file(apt_log()), "update\ninstall -y " + std::string(missing.package) + "\n");

        EXPECT_TRUE(missing.is_present());
        EXPECT_EQ(restarted_probe(missing.restart_probe), "0\n");
    }
    // Only the questions: no install failed.
    EXPECT_EQ(dialogs.calls("zenity").size(), 3u);
}

}  // namespace
}  // namespace lumo::test
