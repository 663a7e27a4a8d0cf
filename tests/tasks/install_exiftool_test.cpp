/*
 * Runs the ExifTool installation against small shell scripts in place of the real installer, with
 * a fake zenity answering its question, and checks the dialogs, the progress label and what is
 * left on disk. The fixture points PATH, the display variables and TMPDIR at folders of its own;
 * each test then calls the install and reads the recorded zenity calls back as dialogs. Those
 * calls add up within a test, so the question comes first and an error dialog, if there is one,
 * after it.
 */
#include "tasks/install_exiftools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/fake_bin.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr const char* FAILURE_TITLE = "Failed to Install ExifTools";
constexpr const char* FAILURE_TAIL = "\nPlease attempt to install yourself from:\nhttps://exiftool.org/";

// One zenity call; `kind` holds the flag itself, such as "--error", and stays empty when the call
// had neither flag.
struct Shown {
    std::string kind, title, text;
};

class ExifToolInstall : public ::testing::Test {
protected:
    ExifToolInstall() {
        env_.set("DISPLAY", ":99").set("WAYLAND_DISPLAY", std::nullopt).set("TMPDIR", temp.path().string());
        bin.add("zenity", "out Yes\n");
    }

    // The span only views `script`, which must outlive the call; its size is passed on, so NUL
    // bytes inside do not cut it short.
    Status install(const std::string& script) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(script.data());
        return install_exiftool(progress, std::span<const unsigned char>(bytes, script.size()));
    }

    std::vector<Shown> dialogs() const {
        std::vector<Shown> shown;
        for (const auto& call : bin.calls("zenity")) {
            Shown dialog;
            for (const std::string& arg : call) {
                if (arg == "--question" || arg == "--error") dialog.kind = arg;
                // The offsets are the lengths of the prefixes: 8 for "--title=", 7 for "--text=".
                if (arg.starts_with("--title=")) dialog.title = arg.substr(8);
                if (arg.starts_with("--text=")) dialog.text = arg.substr(7);
            }
            shown.push_back(dialog);
        }
        return shown;
    }

    // What the installs left in the temporary folder (the test's own folders made there are not counted).
    std::vector<fs::path> temp_entries() const {
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (!entry.path().filename().string().starts_with("lumo-test-")) left.push_back(entry.path());
        return left;
    }

    // Waits (bounded) until the label reads `label`.
    bool label_becomes(const std::string& label) const {
        // Polls for an exact match, so a label replaced within 5 ms could be missed; the caller
        // has to hold the installer at that line.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (progress.label() == label) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The order matters: `path_` is initialised from `bin`, and both environment guards are
    // destroyed before the folders they refer to.
    TempDir temp;
    FakeBin bin;
    ScopedEnv path_ = bin.prepend_to_path();
    ScopedEnv env_;
    TaskProgress progress{"Installing ExifTools"};
};

TEST_F(ExifToolInstall, EachPrintedLineBecomesTheLabelAsPrinted) {
    // The installer waits for the test to see each line before printing the next.
    TempDir gate;
    // The quote is left open on purpose: appending "1' ]" completes the path of the file whose
    // appearance ends the loop.
    const std::string wait_for = "while [ ! -e '" + gate.path().string() + "/";
    // Three cases: a line ended by CR LF, a line with the byte 0xFF, which is not valid UTF-8, and
    // a last line with leading spaces and no line break. Exit status 3 makes the installer fail.
    const std::string script = "#!/bin/sh\nprintf 'first line\\r\\n'\n" + wait_for + "1' ]; do sleep 0.01; done\n" +
                               "printf 'not text \\377\\n'\n" + wait_for + "2' ]; do sleep 0.01; done\n" +
                               "printf '  last, without a line break'\nexit 3\n";
    auto worker = std::async(std::launch::async, [&] { return install(script); });
    // A check that ends the test here would hang it: the future's destructor waits for the script,
    // which waits for a gate file not yet written.
    EXPECT_TRUE(label_becomes("first line"));
    gate.write_file("1");
    EXPECT_TRUE(label_becomes(""));
    gate.write_file("2");
    ASSERT_TRUE(worker.get()) << "a failed installer is reported, then the restart follows";
    EXPECT_EQ(progress.label(), "  last, without a line break");
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, "--error");
    EXPECT_EQ(shown[1].title, FAILURE_TITLE);
    EXPECT_EQ(shown[1].text, std::string("ExifTool installer failed") + FAILURE_TAIL);
    EXPECT_THAT(temp_entries(), IsEmpty());
}

TEST_F(ExifToolInstall, ASuccessfulInstallerLeavesNothingBehind) {
    // The report goes to a second folder because the installer's own is gone once the install
    // returns.
    TempDir seen;
    // The installer runs from a folder of its own that nobody else can write to.
    const std::string script = "#!/bin/sh\nstat -c '%a %n' \"$(dirname \"$0\")\" \"$0\" > '" +
                               (seen.path() / "modes").string() + "'\n";
    ASSERT_TRUE(install(script));
    EXPECT_EQ(progress.label(), "ExifTool installed successfully");
    EXPECT_THAT(temp_entries(), IsEmpty());
    const std::string modes = read_file(seen.path() / "modes");
    // stat prints the folder first and the script second, so the text starts with the folder's
    // mode and the script's follows the line break.
    EXPECT_THAT(modes, ::testing::StartsWith("700 " + temp.path().string() + "/lumo-installer-")) << modes;
    EXPECT_THAT(modes, ::testing::HasSubstr("\n700 " + temp.path().string() + "/lumo-installer-")) << modes;
    EXPECT_THAT(modes, ::testing::HasSubstr("/exiftool_installer.exe\n")) << modes;
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Install ExifTools");
    EXPECT_EQ(shown[0].text, "This software relies on ExifTools, would you like to install it?");
}

TEST_F(ExifToolInstall, DecliningWritesNothing) {
    bin.add("zenity", "out No\nexit 1\n");
    auto installed = install("#!/bin/sh\nexit 0\n");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().full_report(), "user chose not to install");
    EXPECT_EQ(installed.error().telling(), Telling::cancelled_by_user);
    EXPECT_THAT(temp_entries(), IsEmpty());
    EXPECT_EQ(dialogs().size(), 1u);
    // Still the label the fixture began with, as no step after the question ran.
    EXPECT_EQ(progress.label(), "Installing ExifTools");
}

TEST_F(ExifToolInstall, WriteAndStartFailuresAreReportedWithTheirCause) {
    struct Case {
        const char* name;
        // TMPDIR then names a regular file, inside which no folder can be made.
        bool temp_is_a_file;
        std::string script;
        std::string message;
    };
    // The literal is split after \x7f because the E would be read as another hex digit. The length
    // 12 keeps the bytes after the NUL: 1 + 3 + 1 + 7.
    for (const Case& c : {Case{"no temporary folder", true, "#!/bin/sh\n", "Failed to write ExifTool installer"},
                          Case{"not a program", false, std::string("\x7f" "ELF\0garbage", 12),
                               "Failed to execute ExifTool installer"}}) {
        SCOPED_TRACE(c.name);
        ScopedEnv tmp("TMPDIR", c.temp_is_a_file ? temp.write_file("a-file").string() : temp.path().string());
        // Calls from the earlier case are still recorded, so the count goes from 0 to 2, then from
        // 2 to 4.
        const auto before = dialogs().size();
        ASSERT_TRUE(install(c.script));
        const auto shown = dialogs();
        ASSERT_EQ(shown.size(), before + 2);
        EXPECT_THAT(shown.back().text, ::testing::StartsWith(c.message + "\n\nCaused by:\n")) << shown.back().text;
        EXPECT_THAT(shown.back().text, ::testing::EndsWith(FAILURE_TAIL));
        // Has to go before the check below, which would count it; in the second case there is no
        // such file and remove just returns false.
        fs::remove(temp.path() / "a-file");
        EXPECT_THAT(temp_entries(), IsEmpty());
    }
}

TEST_F(ExifToolInstall, TheStoredInstallerInstallsTheDistributionPackage) {
    // Stand-ins for every package manager the installer knows; the first it finds is apt-get.
    bin.add("apt-get", "exit 0\n");
    bin.add("pkexec", "exit 0\n");
    ScopedEnv path = bin.only_on_path();
    // The fake folder comes first, so its apt-get is found before a real one, while the script
    // keeps the system's ordinary tools.
    path.set("PATH", bin.dir().string() + ":/usr/bin:/bin");
    ASSERT_TRUE(install_exiftool(progress));
    EXPECT_EQ(progress.label(), "ExifTool installed successfully");
    // Root runs apt-get directly. Any other user goes through pkexec, whose fake exits without
    // running its arguments, so the command is looked for in the pkexec calls.
    if (::geteuid() == 0) {
        EXPECT_THAT(bin.calls("apt-get"), Contains(std::vector<std::string>{"install", "-y", "libimage-exiftool-perl"}));
        EXPECT_THAT(bin.calls("pkexec"), IsEmpty());
    } else {
        EXPECT_THAT(bin.calls("pkexec"),
                    Contains(std::vector<std::string>{"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install",
                                                      "-y", "libimage-exiftool-perl"}));
    }
    EXPECT_THAT(temp_entries(), IsEmpty());
}

}  // namespace
}  // namespace lumo::test
