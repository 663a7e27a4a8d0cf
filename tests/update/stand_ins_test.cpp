// The Linux stand-ins for the Windows programs, as they sit beside the executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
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

TEST(PowerShellStandIn, KeepsTheUserPathExactlyAndRefusesOtherCommands) {
    TempUserDirs home;
    const std::string read = "[Environment]::GetEnvironmentVariable('PATH', 'User')";
    auto empty = run_stand_in("powershell", {"-NoProfile", "-Command", read});
    EXPECT_TRUE(empty.status.success());
    EXPECT_EQ(empty.out, "");

    const std::string escaped = "C:\\Tools;/home/o''brien/\u2019\u2019cache\u2018\u2018;/opt/a:b";
    const std::string value = "C:\\Tools;/home/o'brien/\u2019cache\u2018;/opt/a:b";
    auto written = run_stand_in("powershell", {"-NoProfile", "-Command",
                                               "[Environment]::SetEnvironmentVariable('PATH', '" + escaped + "', 'User')"});
    EXPECT_TRUE(written.status.success()) << written.err;
    auto back = run_stand_in("powershell", {"-NoProfile", "-Command", read});
    EXPECT_EQ(back.out, value + "\n");
    // The desktop session's PATH gets the entries a Linux PATH can hold.
    EXPECT_EQ(read_file(home.root() / "config" / "environment.d" / "60-lumo-user-path.conf"),
              "PATH=${PATH}:/home/o'brien/\u2019cache\u2018\n");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-Command", "Remove-Item 'x'"}, std::vector<std::string>{"-NoProfile"},
          std::vector<std::string>{"-Command", read, "extra"}}) {
        auto refused = run_stand_in("powershell", args);
        EXPECT_EQ(refused.status.code, 1);
        EXPECT_THAT(refused.err, ::testing::HasSubstr("unsupported command"));
    }
}

TEST(WingetStandIn, ReportsTheFolderOfTheMagickTheProgramWouldRun) {
    auto shown = run_stand_in("winget", {"show", "--id", "ImageMagick.ImageMagick"});
    EXPECT_TRUE(shown.status.success());
    EXPECT_THAT(shown.out, ::testing::HasSubstr("Install Location: " + fs::canonical(exe_dir()).string() + "\n"));
    auto refused = run_stand_in("winget", {"uninstall", "--id", "ImageMagick.ImageMagick"});
    EXPECT_EQ(refused.status.code, 1);
}

TEST(CmdStandIn, RefusesCommandLinesItDoesNotKnow) {
    auto refused = run_stand_in("cmd", {"/C", "del", "x"});
    EXPECT_EQ(refused.status.code, 1);
    EXPECT_THAT(refused.err, ::testing::HasSubstr("unsupported command line"));
}

}  // namespace
}  // namespace lumo::test
