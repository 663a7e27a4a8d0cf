// One window per project, with real copies of the program: a start while a running copy holds the project
// tells the user in an error box and ends without touching a file of the project's; once the holder has
// ended, the next start takes the project.
#include "app/one_window.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/line_reader.hpp"
#include "platform/process.hpp"
#include "support/fake_bin.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry below `folder` with its size and modification time, to the nanosecond.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
        entries[fs::relative(entry.path(), folder).string()] = std::to_string(info.st_size) + "@" +
                                                               std::to_string(info.st_mtim.tv_sec) + "." +
                                                               std::to_string(info.st_mtim.tv_nsec);
    }
    return entries;
}

platform::ProcessRequest processing_run(std::vector<std::string> args) {
    platform::ProcessRequest request;
    request.program = LUMO_PROCESSING_RUN_PATH;
    request.args = std::move(args);
    request.stdout_mode = platform::StreamMode::Discard;
    request.stderr_mode = platform::StreamMode::Discard;
    return request;
}

TEST(OneWindow, ASecondStartTellsThatTheProjectIsOpenAndTouchesNothing) {
    test::TempUserDirs dirs;
    dirs.set_env("DISPLAY", ":lumo-test");
    dirs.set_env("WAYLAND_DISPLAY", std::nullopt);
    test::FakeBin bin;
    bin.add("zenity", "exit 0\n");
    const auto path = bin.prepend_to_path();

    // The first copy: the start as the window makes it, then holding the project until its input closes.
    platform::ProcessRequest holder = processing_run({"--hold"});
    holder.stdin_mode = platform::StreamMode::Piped;
    holder.stdout_mode = platform::StreamMode::Piped;
    auto first = platform::start_process(holder);
    ASSERT_TRUE(first) << first.error().full_report();
    platform::LineReader said(first->stdout_pipe().get());
    auto line = said.read_line();
    ASSERT_TRUE(line && *line && **line == "holding");

    const fs::path lumo = dirs.data_home() / "Quorvell" / "Lumo";
    const auto before = snapshot(lumo);
    ASSERT_TRUE(before.contains("config/project.lock"));
    ASSERT_TRUE(before.contains("data/INPUT"));

    platform::ProcessRequest second;
    second.program = LUMO_EXE_PATH;
    second.stdout_mode = platform::StreamMode::Discard;
    second.stderr_mode = platform::StreamMode::Discard;
    auto ran = platform::run_and_wait(second, 60s);
    ASSERT_TRUE(ran) << ran.error().full_report();
    EXPECT_EQ(ran->status.code, 1);
    EXPECT_EQ(bin.calls("zenity"),
              (std::vector<std::vector<std::string>>{{"--error", "--no-markup", "--title=Lumo File Sorter",
                                                      std::string("--text=") + ALREADY_OPEN_TEXT}}));
    EXPECT_EQ(snapshot(lumo), before) << "nothing of the project touched";

    first->close_stdin();
    EXPECT_TRUE(first->wait().success());
    // The holder gone, a new start takes the project and runs.
    auto next = platform::run_and_wait(processing_run({}), 120s);
    ASSERT_TRUE(next) << next.error().full_report();
    EXPECT_TRUE(next->status.success());
    EXPECT_EQ(bin.calls("zenity").size(), 1u);
}

}  // namespace
}  // namespace lumo
