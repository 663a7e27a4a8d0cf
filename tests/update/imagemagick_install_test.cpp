/*
 * Tests how ImageMagick is detected, installed through winget and put on the user's PATH, with
 * fake programs in place of cmd, winget and PowerShell. An install asks the user, runs the install
 * command, queries winget for the location, and then updates PATH; the tests break this chain at
 * one link after another. Apart from a decline, a broken link still ends in success, so the tests
 * tell the outcomes apart by the progress label, the dialogs and the recorded calls. The output
 * parser and the presence check are also tested on their own.
 */
#include "update/imagemagick_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "platform/process.hpp"
#include "support/paths.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Arguments are recorded without the program's name, so "cmd" is not part of the list; the same
// goes for winget in the query below.
const std::vector<std::string> INSTALL_ARGS = {"/C", "winget", "install", "--id", "ImageMagick.ImageMagick"};
const std::vector<std::string> QUERY_ARGS = {"show", "--id", "ImageMagick.ImageMagick"};
constexpr const char* FAILURE_TAIL = "\nPlease attempt to install yourself from:\n https://imagemagick.org/script/download.php";

TEST(ImageMagickPresence, TrueOnlyForAMagickThatEndsWithSuccess) {
    struct Case {
        const char* name;
        std::optional<std::string> script;  // none: no magick anywhere
        bool expected;
    };
    // The last script would exit with 0 after its sleep, so the expected false shows that the
    // check stops waiting and counts a silent program as absent.
    for (const Case& c : {Case{"exit 0", "out Version: ImageMagick 7\nexit 0\n", true},
                          Case{"exit 1", "err broken\nexit 1\n", false}, Case{"missing", std::nullopt, false},
                          Case{"never answers", "sleep 60000\nexit 0\n", false}}) {
        SCOPED_TRACE(c.name);
        FakeBin bin;
        if (c.script) bin.add("magick", *c.script);
        ScopedEnv path = bin.only_on_path();
        EXPECT_EQ(imagemagick_is_installed(), c.expected);
        if (c.script) {
            EXPECT_THAT(bin.calls("magick"), ElementsAre(ElementsAre("--version")));
        }
    }
}

TEST(ImageMagickPresence, TheShimBesideTheProgramAnswersWithTheRealImageMagick) {
    // The shim is what the program's own folder holds; started as the lookup would find it.
    platform::ProcessRequest request;
    request.program = (exe_dir() / "magick").string();
    request.args = {"--version"};
    // The output has to be piped for run->out to hold the version text searched below.
    request.stdout_mode = platform::StreamMode::Piped;
    auto run = platform::run_and_wait(request);
    ASSERT_TRUE(run) << run.error().full_report();
    EXPECT_TRUE(run->status.success());
    EXPECT_NE(run->out.find("ImageMagick"), std::string::npos);
}

TEST(ImageMagickLocation, IsTheRestOfTheFirstInstallLocationLine) {
    struct Case {
        std::string output;
        std::optional<std::string> expected;
    };
    // The rows fix the parser's rules: the first matching line wins, the carriage return and
    // surrounding blanks go, including the no-break space U+00A0, while inner spaces stay. The
    // label is matched with its capitals. A label with nothing after it gives an empty string,
    // which differs from no label at all, and the invalid byte 0xFF becomes U+FFFD.
    const std::vector<Case> cases = {
        {"Found ImageMagick\n  Install Location: C:\\Program Files\\ImageMagick-7\n",
         "C:\\Program Files\\ImageMagick-7"},
        {"Install Location: /opt/im\r\nInstall Location: /second\r\n", "/opt/im"},
        {"\t\u00a0Install Location:   /opt/im 7  ", "/opt/im 7"},
        {"Install Location:", ""},
        {"Location: /opt/im\n  install location: /opt/im\n", std::nullopt},
        {"", std::nullopt},
        {"Install Location: /opt/\xff", "/opt/\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_install_location(c.output), c.expected);
    }
}

class ImageMagickInstall : public InstallTest {
protected:
    // Replaces the winget script, so a test can change the reported location between runs. The
    // first output line carries no location, so the parser has to look past it.
    void winget_reports(const std::string& location_line) {
        bin.add("winget", "out Found ImageMagick [ImageMagick.ImageMagick]\nout " + location_line + "\nexit 0\n");
    }
    TaskProgress progress{"Installing ImageMagick"};
};

TEST_F(ImageMagickInstall, InstallsAndPutsTheReportedFolderOnThePath) {
    TempDir location;
    const fs::path folder = location.path() / "Image'Magick\u2019 7";
    // The folder must really exist, since a reported location that is no folder leaves PATH
    // unchanged.
    fs::create_directories(folder);
    bin.add("cmd", "exit 0\n");
    winget_reports("  Install Location: " + folder.string());
    set_user_path("C:\\Tools");

    ASSERT_TRUE(install_imagemagick(progress));
    EXPECT_THAT(bin.calls("cmd"), ElementsAre(INSTALL_ARGS));
    EXPECT_THAT(bin.calls("winget"), ElementsAre(QUERY_ARGS));
    EXPECT_EQ(powershell_commands().back(),
              "[Environment]::SetEnvironmentVariable('PATH', 'C:\\Tools;" + location.path().string() +
                  "/Image''Magick\u2019\u2019 7', 'User')");
    EXPECT_EQ(progress.label(), "PATH updated successfully");
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Install ImageMagick");
    EXPECT_EQ(shown[0].text, "This software relies on ImageMagick, would you like to install it?");

    // The entry has a blank on either side, so finding it requires trimming the PATH entries
    // before they are compared.
    set_user_path("C:\\Tools; " + folder.string() + " ");
    ASSERT_TRUE(install_imagemagick(progress));
    EXPECT_EQ(progress.label(), "ImageMagick already on PATH");
}

TEST_F(ImageMagickInstall, DecliningStartsNothing) {
    answer(false);
    auto installed = install_imagemagick(progress);
    ASSERT_FALSE(installed);
    // Unlike a failed install command, a decline is returned as an error, marked as the user's own
    // choice.
    EXPECT_EQ(installed.error().full_report(), "user chose to not install");
    EXPECT_EQ(installed.error().telling(), Telling::cancelled_by_user);
    EXPECT_THAT(bin.calls("cmd"), IsEmpty());
    EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(ImageMagickInstall, AFailedInstallCommandIsReportedAndStillEndsWithSuccess) {
    // The first round has a cmd that fails, the second has none to start. Both lead to the same
    // dialog and label; the second also prints the spawn error.
    for (const bool cmd_exists : {true, false}) {
        SCOPED_TRACE(cmd_exists);
        if (cmd_exists)
            bin.add("cmd", "exit 1\n");
        else
            fs::remove(bin.dir() / "cmd");
        const auto before = dialogs().size();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(install_imagemagick(progress));
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (!cmd_exists) {
            EXPECT_EQ(err, "Failed to spawn 'cmd': No such file or directory\n");
        }
        const auto shown = dialogs();
        ASSERT_EQ(shown.size(), before + 2);
        EXPECT_EQ(shown.back().kind, "--error");
        EXPECT_EQ(shown.back().title, "Failed to Install ImageMagick");
        EXPECT_EQ(shown.back().text, std::string("No valid install command found") + FAILURE_TAIL);
        // The label stays at the command that failed, because the location query does not follow;
        // the winget record after the loop confirms this.
        EXPECT_EQ(progress.label(), "Running: cmd /C winget install --id ImageMagick.ImageMagick...");
    }
    EXPECT_THAT(bin.calls("winget"), IsEmpty());
}

TEST_F(ImageMagickInstall, AnUnusableLocationLeavesThePathAlone) {
    TempDir location;
    const std::string file = location.write_file("not-a-folder").string();
    bin.add("cmd", "exit 0\n");
    // The lines stand for no label, an empty location, a relative one, a folder that does not
    // exist and a path that is a file. Each install still succeeds, and the location is rejected
    // before PowerShell is started even to read PATH.
    for (const std::string& line : {std::string("No location here"), std::string("Install Location:"),
                                    std::string("Install Location: relative\\folder"),
                                    "Install Location: " + (location.path() / "missing").string(),
                                    "Install Location: " + file}) {
        SCOPED_TRACE(line);
        winget_reports(line);
        ASSERT_TRUE(install_imagemagick(progress));
        EXPECT_EQ(progress.label(), "Could not determine ImageMagick install location \u2014 PATH not updated");
    }
    EXPECT_THAT(bin.calls("powershell"), IsEmpty());
}

TEST_F(ImageMagickInstall, QueryOrPathFailuresEndInALabel) {
    TempDir location;
    bin.add("cmd", "exit 0\n");
    // No winget for the query: the label stays where it was.
    ASSERT_TRUE(install_imagemagick(progress));
    EXPECT_EQ(progress.label(), "Locating ImageMagick install directory...");

    winget_reports("Install Location: " + location.path().string());
    // The first pair makes reading PATH fail, the second lets the read pass and makes the write
    // fail; the label is the same for both.
    for (const auto& [read_exit, write_exit] : {std::pair{1, 0}, std::pair{0, 1}}) {
        script_powershell(read_exit, write_exit);
        ASSERT_TRUE(install_imagemagick(progress));
        EXPECT_EQ(progress.label(), "Failed to update PATH \u2014 you may need to add ImageMagick to PATH manually");
    }
    // Three installs ran in this test, one without winget and two with failing PowerShell calls,
    // and each asked once. None of these failures opens an error dialog.
    EXPECT_EQ(dialogs().size(), 3u) << "only the questions";
}

}  // namespace
}  // namespace lumo::test
