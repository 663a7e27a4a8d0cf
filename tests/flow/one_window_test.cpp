// One window per project, with real copies of the program: a start while a running copy holds the project
// tells the user in an error box and ends without touching a file of the project's, whatever has been done
// meanwhile to the lock file at its name; once the holder has ended, the next start takes the project.
// Where nothing can be locked, the start warns and goes on.
#include "app/one_window.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/line_reader.hpp"
#include "platform/process.hpp"
#include "platform/project_lock.hpp"
#include "support/fake_bin.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Calls = std::vector<std::vector<std::string>>;

// Every entry below `folder` with its kind, size and modification time, to the nanosecond.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
        entries[fs::relative(entry.path(), folder).string()] =
            std::to_string(info.st_mode & S_IFMT) + ":" + std::to_string(info.st_size) + "@" +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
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

class OneWindow : public ::testing::Test {
protected:
    OneWindow() {
        dirs_.set_env("DISPLAY", ":lumo-test");
        dirs_.set_env("WAYLAND_DISPLAY", std::nullopt);
        bin_.add("zenity", "exit 0\n");
    }

    void forget_calls() { fs::remove(bin_.dir() / "zenity.calls"); }

    fs::path lock_file() const { return dirs_.config_dir() / platform::PROJECT_LOCK_NAME; }

    // The first copy: the start as the window makes it, then holding the project until its input closes.
    std::optional<platform::Child> start_holder() {
        platform::ProcessRequest holder = processing_run({"--hold"});
        holder.stdin_mode = platform::StreamMode::Piped;
        holder.stdout_mode = platform::StreamMode::Piped;
        auto first = platform::start_process(holder);
        EXPECT_TRUE(first) << first.error().full_report();
        if (!first) return std::nullopt;
        platform::LineReader said(first->stdout_pipe().get());
        auto line = said.read_line();
        EXPECT_TRUE(line && *line && **line == "holding");
        return std::move(*first);
    }

    // A start of the program itself, refused: an error box, status 1, nothing of the project touched.
    void expect_second_start_refused() {
        const auto before = snapshot(lumo_);
        ASSERT_TRUE(before.contains("data/INPUT"));
        platform::ProcessRequest second;
        second.program = LUMO_EXE_PATH;
        second.stdout_mode = platform::StreamMode::Discard;
        second.stderr_mode = platform::StreamMode::Discard;
        auto ran = platform::run_and_wait(second, 60s);
        ASSERT_TRUE(ran) << ran.error().full_report();
        EXPECT_EQ(ran->status.code, 1);
        EXPECT_EQ(bin_.calls("zenity"), (Calls{{"--error", "--no-markup", "--title=Lumo File Sorter",
                                                std::string("--text=") + ALREADY_OPEN_TEXT}}));
        EXPECT_EQ(snapshot(lumo_), before) << "nothing of the project touched";
    }

    test::TempUserDirs dirs_;
    test::FakeBin bin_;
    test::ScopedEnv path_ = bin_.prepend_to_path();
    const fs::path lumo_ = dirs_.data_home() / "Quorvell" / "Lumo";
};

// Whatever stands at the lock file's name while a copy holds the project (as after someone cleared a lock
// they took for stale), a second start is refused; once the holder has ended, the next start takes the
// project without a word, leaving what stands at the name as it is.
TEST_F(OneWindow, ASecondStartIsRefusedWhateverWasDoneToTheLockFile) {
    const fs::path elsewhere = dirs_.root() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "other") << "someone's file\n";
    struct Case {
        const char* what;
        std::function<void()> put;  // over the lock file, removed first; none: left alone
    };
    const Case cases[] = {
        {"the lock file as it is", nullptr},
        {"nothing: the file removed", [] {}},
        {"a folder", [&] { fs::create_directory(lock_file()); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file().c_str(), 0600), 0); }},
        {"a link to a missing file elsewhere", [&] { fs::create_symlink(elsewhere / "lock", lock_file()); }},
        {"a link to a file elsewhere", [&] { fs::create_symlink(elsewhere / "other", lock_file()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lumo_);
        forget_calls();
        auto first = start_holder();
        ASSERT_TRUE(first);
        if (c.put) {
            fs::remove(lock_file());
            c.put();
        }
        const fs::file_type put = fs::symlink_status(lock_file()).type();
        ASSERT_NO_FATAL_FAILURE(expect_second_start_refused());

        first->close_stdin();
        EXPECT_TRUE(first->wait().success());
        auto next = platform::run_and_wait(processing_run({}), 120s);
        ASSERT_TRUE(next) << next.error().full_report();
        EXPECT_TRUE(next->status.success());
        EXPECT_EQ(bin_.calls("zenity").size(), 1u) << "no word at the next start";
        EXPECT_EQ(fs::symlink_status(lock_file()).type(),
                  put == fs::file_type::not_found ? fs::file_type::regular : put);
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(elsewhere), {}),
                  std::vector<fs::path>{elsewhere / "other"});
        std::ifstream other(elsewhere / "other");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "someone's file\n");
    }
}

// On a system that refuses every lock the user is warned in a box, and on standard error, and the start
// goes on; without a display the warning is printed and nothing waits for a box.
TEST_F(OneWindow, WhereNothingCanBeLockedTheStartWarnsAndGoesOn) {
    const std::string reason = std::strerror(ENOLCK);
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "a display" : "no display");
        test::ScopedEnv shown("DISPLAY", display ? std::optional<std::string>(":lumo-test") : std::nullopt);
        forget_calls();
        platform::ProcessRequest request = processing_run({"--without-locks"});
        request.stderr_mode = platform::StreamMode::Piped;
        auto ran = platform::run_and_wait(request, 120s);
        ASSERT_TRUE(ran) << ran.error().full_report();
        EXPECT_TRUE(ran->status.success()) << ran->err;
        EXPECT_TRUE(ran->err.starts_with(LOCK_FAILED)) << ran->err;
        EXPECT_NE(ran->err.find(reason), std::string::npos) << ran->err;
        const Calls calls = bin_.calls("zenity");
        if (!display) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].size(), 4u);
        EXPECT_EQ(std::vector(calls[0].begin(), calls[0].begin() + 3),
                  (std::vector<std::string>{"--warning", "--no-markup", "--title=Lumo File Sorter"}));
        EXPECT_TRUE(calls[0][3].starts_with(std::string("--text=") + LOCK_FAILED)) << calls[0][3];
        EXPECT_NE(calls[0][3].find(reason), std::string::npos) << calls[0][3];
    }
}

}  // namespace
}  // namespace lumo
