// The dialogs against the real zenity on a virtual display, answered through the keyboard by xdotool:
// what zenity prints for each button is what the dialog code relies on.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "platform/dialogs.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/child_processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a dialog may take to show itself: zenity's first start on a fresh machine, with its libraries,
// fonts and icons not yet read from disk and other tests running beside it, takes many seconds.
constexpr auto DIALOG_SHOWS_WITHIN = 90s;
// How long answered keys are given to close the dialog before they are sent again. Long, because keys
// sent again to a dialog that was only slow to close would press the next button (a loaded machine takes
// its time).
constexpr auto KEYS_ANSWER_WITHIN = 5s;
constexpr int MAX_KEY_ROUNDS = 6;

Result<RunOutput> xdotool(std::vector<std::string> args) {
    ProcessRequest request;
    request.program = "xdotool";
    request.args = std::move(args);
    request.stdin_mode = StreamMode::Discard;
    request.stdout_mode = StreamMode::Piped;
    request.stderr_mode = StreamMode::Discard;
    return run_and_wait(request, 30s);
}

// The first visible window titled exactly `title`; none when the search fails or finds nothing, which only
// means: not yet (the dialog still starting, or a window going away while the search looked at it).
std::string visible_window(const std::string& title) {
    auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found || !found->status.success()) return {};
    return found->out.substr(0, found->out.find('\n'));
}

// Waits until `done` or `limit` has passed; true when done.
bool wait_until(const std::atomic<bool>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    return done;
}

// Ends the zenity children of this process, so that a dialog that could not be answered returns; the display
// stays up for the cases after it.
void end_dialogs() {
    for (const int pid : test::child_pids()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "zenity") ::kill(pid, SIGTERM);
    }
}

class RealZenity : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "zenity"})
            if (!find_program(program)) GTEST_SKIP() << program << " is not installed";
        ProcessRequest request;
        request.program = "Xvfb";
        // Xvfb picks a free display itself and writes its number to standard output once it serves it.
        request.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
        request.stdin_mode = StreamMode::Discard;
        request.stdout_mode = StreamMode::Piped;
        request.stderr_mode = StreamMode::Discard;
        auto started = start_process(request);
        ASSERT_TRUE(started) << started.error().full_report();
        xvfb_.emplace(std::move(*started));
        std::string number;
        pollfd ready{xvfb_->stdout_pipe().get(), POLLIN, 0};
        while (!number.ends_with('\n') && ::poll(&ready, 1, 30000) > 0) {
            char c;
            if (::read(ready.fd, &c, 1) != 1) break;
            number += c;
        }
        ASSERT_TRUE(number.ends_with('\n')) << "Xvfb did not start";
        display_.set("DISPLAY", ":" + number.substr(0, number.size() - 1))
            .set("WAYLAND_DISPLAY", std::nullopt);
        // A client may be told no while the server is still settling: the display is ready once it answers.
        bool answers = false;
        for (int attempt = 0; attempt < 300 && !answers; ++attempt) {
            auto geometry = xdotool({"getdisplaygeometry"});
            answers = geometry && geometry->status.success();
            if (!answers) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(answers) << "the display does not answer";
    }

    void TearDown() override { end_dialogs(); }

    // Runs `show` on a thread of its own (dialogs block), waits for the window titled `title` to show, and
    // answers it with `keys` until the dialog returns; gives back what it returned. A dialog that cannot be
    // answered is ended, so the test never hangs and the next case starts afresh.
    template <class Show>
    auto answer(const std::string& title, std::vector<std::string> keys, Show show) {
        std::atomic<bool> done = false;
        auto result = std::async(std::launch::async, [&] {
            auto value = show();
            done = true;
            return value;
        });
        const auto shows_by = std::chrono::steady_clock::now() + DIALOG_SHOWS_WITHIN;
        int rounds = 0;
        while (!done && rounds < MAX_KEY_ROUNDS && std::chrono::steady_clock::now() < shows_by) {
            const std::string window = visible_window(title);
            if (window.empty()) {
                wait_until(done, 200ms);
                continue;
            }
            xdotool({"windowfocus", "--sync", window});
            std::vector<std::string> args{"key", "--delay", "100"};
            args.insert(args.end(), keys.begin(), keys.end());
            xdotool(args);
            ++rounds;
            // A picker may still be filling its list: then the keys did nothing and are sent again.
            wait_until(done, KEYS_ANSWER_WITHIN);
        }
        EXPECT_TRUE(done) << "the dialog \"" << title << "\" could not be answered"
                          << (rounds == 0 ? " (it never showed)" : "");
        if (!done) end_dialogs();
        return result.get();
    }

    std::optional<Child> xvfb_;
    test::ScopedEnv display_;
};

TEST_F(RealZenity, each_button_and_closing_give_their_answer) {
    struct Case {
        DialogButtons buttons;
        std::vector<std::string> keys;
        DialogAnswer expected;
    };
    // The buttons sit in the order Yes, No, Cancel; the first has the focus.
    for (const Case& c :
         std::vector<Case>{{DialogButtons::YesNoCancel, {"space"}, DialogAnswer::Yes},
                           {DialogButtons::YesNoCancel, {"Tab", "space"}, DialogAnswer::No},
                           {DialogButtons::YesNoCancel, {"Tab", "Tab", "space"}, DialogAnswer::Cancel},
                           {DialogButtons::YesNoCancel, {"Escape"}, DialogAnswer::Cancel},
                           {DialogButtons::YesNo, {"Tab", "space"}, DialogAnswer::No},
                           {DialogButtons::YesNo, {"Escape"}, DialogAnswer::No}}) {
        DialogAnswer got = answer("Lumo question", c.keys, [&] {
            return message_dialog(DialogLevel::Info, c.buttons, "Lumo question", "<b>Keep</b> originals?");
        });
        EXPECT_EQ(got, c.expected) << c.keys.size() << " keys, last " << c.keys.back();
    }
    EXPECT_EQ(
        answer("Lumo notice", {"Escape"},
               [] { return message_dialog(DialogLevel::Error, DialogButtons::Ok, "Lumo notice", "text"); }),
        DialogAnswer::Ok);
}

TEST_F(RealZenity, several_picked_files_come_back_whole) {
    test::TempDir tmp;
    // Blanks, a line break and bars in names: all come back as they are.
    const std::vector<fs::path> files{tmp.write_file("a b.txt"), tmp.write_file("c\nd|x|"),
                                      tmp.write_file("e")};
    auto picked =
        answer("Lumo pick", {"ctrl+a", "Return"}, [&] { return pick_files("Lumo pick", tmp.path()); });
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, files);
}

}  // namespace
}  // namespace lumo::platform
