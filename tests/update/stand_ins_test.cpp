// The Linux stand-ins for the Windows programs, as they sit beside the executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "update/imagemagick_install.hpp"
#include <unistd.h>

#include "support/fake_bin.hpp"
#include "support/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

platform::RunOutput run_stand_in(const std::string& name, std::vector<std::string> args) {
    platform::ProcessRequest request;
    request.program = (exe_dir() / name).string();
    request.args = std::move(args);
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Piped;
    auto run = platform::run_and_wait(request, std::chrono::seconds(30));
    EXPECT_TRUE(run) << (run ? "" : run.error().full_report());
    return run ? *run : platform::RunOutput{};
}

const std::string READ_COMMAND = "[Environment]::GetEnvironmentVariable('PATH', 'User')";

// The value goes in as it is, without any escaping: callers double the quotes themselves, and the
// refusal cases rely on passing text that breaks out of the literal.
std::string write_command(const std::string& quoted_value) {
    return "[Environment]::SetEnvironmentVariable('PATH', '" + quoted_value + "', 'User')";
}

fs::path session_file(const TempUserDirs& home) {
    return home.root() / "config" / "environment.d" / "60-lumo-user-path.conf";
}

TEST(PowerShellStandIn, KeepsTheUserPathExactly) {
    TempUserDirs home;
    auto empty = run_stand_in("powershell", {"-NoProfile", "-Command", READ_COMMAND});
    EXPECT_TRUE(empty.status.success());
    EXPECT_EQ(empty.out, "");

    // Doubled quotes of any kind, mixed pairs included, stand for their first character.
    const std::string escaped = "C:\\Tools;/home/o''brien/\u2019\u2019cache\u2018';/opt/a:b";
    // Traced through the text above: o''brien becomes o'brien, the two right quotes before "cache"
    // become one, and the left quote followed by a plain one after it becomes the left quote
    // alone. "C:\Tools" and "/opt/a:b" are stored as well but do not reach the session file, where
    // the colon would split each of them in two.
    const std::string value = "C:\\Tools;/home/o'brien/\u2019cache\u2018;/opt/a:b";
    auto written = run_stand_in("powershell", {"-NoProfile", "-Command", write_command(escaped)});
    EXPECT_TRUE(written.status.success()) << written.err;
    auto back = run_stand_in("powershell", {"-NoProfile", "-Command", READ_COMMAND});
    // A stored value is printed with a line end, while an unset one printed nothing at all above.
    EXPECT_EQ(back.out, value + "\n");
    // The desktop session's PATH gets the entries a Linux PATH can hold.
    EXPECT_EQ(read_file(session_file(home)), "PATH=${PATH}:/home/o'brien/\u2019cache\u2018\n");
}

TEST(PowerShellStandIn, AnEntryHoldingALineBreakNeverReachesTheSessionFile) {
    TempUserDirs home;
    // Split at the semicolons this gives "/good", "/bad\nPATH=/evil", "/also\rbad" and "/tail\n".
    // Written out, the second would add a PATH line of its own to the session file, so entries
    // holding a line feed or a carriage return are left out whole, even when the break is the last
    // character.
    const std::string value = "/good;/bad\nPATH=/evil;/also\rbad;/tail\n";
    auto written = run_stand_in("powershell", {"-NoProfile", "-Command", write_command(value)});
    EXPECT_TRUE(written.status.success()) << written.err;
    auto back = run_stand_in("powershell", {"-NoProfile", "-Command", READ_COMMAND});
    EXPECT_EQ(back.out, value + "\n") << "the stored value is kept as written";
    EXPECT_EQ(read_file(session_file(home)), "PATH=${PATH}:/good\n");
}

struct Refusal {
    const char* stand_in;
    std::vector<std::string> args;
};

TEST(StandIns, RefuseEveryCommandLineButTheirOwn) {
    TempUserDirs home;
    TempDir folder;
    const std::string program = folder.write_file("program", "#!/bin/sh\n").string();
    // The program exists and may be executed, so a refused Start-Process command is refused for
    // its form and not because the program could not be started.
    fs::permissions(program, fs::perms::owner_all);
    const std::string start = "Start-Process '" + program + "'";
    const std::vector<Refusal> refusals = {
        {"powershell", {"-Command", "Remove-Item 'x'"}},
        {"powershell", {"-NoProfile"}},
        {"powershell", {"-NoProfile", "-Command", READ_COMMAND, "extra"}},
        {"powershell", {"-Command", READ_COMMAND}},
        {"powershell", {"-NoProfile", "-Command", READ_COMMAND + "; Remove-Item 'x'"}},
        {"powershell", {"-NoProfile", "-Command", write_command("a'; Remove-Item 'b")}},
        {"powershell", {"-NoProfile", "-Command", write_command("/home/o'brien")}},
        {"powershell", {"-NoProfile", "-Command", write_command("/home/x\u2019")}},
        {"powershell", {"-NoProfile", "-Command", write_command("a''', 'User'); Remove-Item ('b")}},
        {"powershell", {"-Command", start + "; Remove-Item 'x'"}},
        {"powershell", {"-Command", start + " '" + program + "'"}},
        {"powershell", {"-Command", "Start-Process '"}},
        {"powershell", {"-NoProfile", "-Command", start}},
        {"cmd", {"/C", "del", "x"}},
        {"cmd", {"/C", "winget", "show", "--id", "ImageMagick.ImageMagick"}},
        {"cmd", {"/C", "winget", "install", "--id", "ImageMagick.ImageMagick", "extra"}},
        {"winget", {"uninstall", "--id", "ImageMagick.ImageMagick"}},
        {"winget", {"install", "--id", "Other.Package"}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.stand_in) + " " + ::testing::PrintToString(refusal.args));
        auto refused = run_stand_in(refusal.stand_in, refusal.args);
        EXPECT_EQ(refused.status.code, 1);
        // The text on standard error tells a deliberate refusal from another failure that also
        // ends with 1.
        EXPECT_THAT(refused.err, ::testing::HasSubstr("unsupported command"));
    }
    EXPECT_FALSE(fs::exists(home.root() / "config" / "lumo")) << "no refused command wrote anything";
}

TEST(WingetStandIn, ReportsTheFolderOfTheMagickTheProgramWouldRun) {
    auto shown = run_stand_in("winget", {"show", "--id", "ImageMagick.ImageMagick"});
    EXPECT_TRUE(shown.status.success());
    // The path is compared in resolved form, so links on the way to the executable make no
    // difference, and the line end makes sure that nothing follows the folder.
    EXPECT_THAT(shown.out, ::testing::HasSubstr("Install Location: " + fs::canonical(exe_dir()).string() + "\n"));
}

// The install command line, through the real cmd and winget stand-ins, reaches the package manager:
// the package lists are refreshed, then ImageMagick is installed.
TEST(CmdStandIn, PassesTheWingetInstallCommandToTheWingetStandIn) {
    FakeBin bin;
    bin.add("apt-get", "exit 0\n");
    bin.add("pkexec", "exit 0\n");
    // PATH is replaced, with the fakes in front of the system folders, so the real apt-get and
    // pkexec are not reached and nothing is installed.
    ScopedEnv path("PATH", bin.dir().string() + ":/usr/bin:/bin");
    // Guards the index below and pins that this platform has exactly one install command to try.
    ASSERT_EQ(INSTALL_CANDIDATES.size(), 1u);
    auto installed = run_stand_in(INSTALL_CANDIDATES[0].program, INSTALL_CANDIDATES[0].args);
    EXPECT_TRUE(installed.status.success()) << installed.err;
    if (::geteuid() == 0) {
        EXPECT_EQ(bin.calls("apt-get"),
                  (std::vector<std::vector<std::string>>{{"update"}, {"install", "-y", "imagemagick"}}));
    } else {
        // The fake pkexec ends with 0 without running its arguments, so the calls appear under its
        // name and not under apt-get's. The variable travels through `env` as an argument because
        // pkexec starts its program with a reduced environment.
        EXPECT_EQ(bin.calls("pkexec"),
                  (std::vector<std::vector<std::string>>{
                      {"apt-get", "update"},
                      {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "imagemagick"}}));
    }
}

TEST(MagickStandIn, RunsARealMagickOnPathElseConvert) {
    FakeBin bin;
    bin.add("magick", "out magick 7\n");
    // Its own folder first on PATH: it must pass over itself.
    ScopedEnv path("PATH", exe_dir().string() + ":" + bin.dir().string() + ":/usr/bin:/bin");
    auto seven = run_stand_in("magick", {"in.png", "-quiet", "gray:-"});
    EXPECT_EQ(seven.out, "magick 7\n");
    EXPECT_EQ(bin.calls("magick"), (std::vector<std::vector<std::string>>{{"in.png", "-quiet", "gray:-"}}));

    // The fake magick is now off the PATH. The empty entry, which shells read as the current
    // folder, and the relative one must not keep the search from reaching the system's convert.
    // This part needs ImageMagick 6 installed and no real magick in the system folders.
    path.set("PATH", exe_dir().string() + "::relative:/usr/bin:/bin");
    auto six = run_stand_in("magick", {"--version"});
    EXPECT_TRUE(six.status.success()) << six.err;
    EXPECT_THAT(six.out, ::testing::HasSubstr("ImageMagick 6"));
}

}  // namespace
}  // namespace lumo::test
