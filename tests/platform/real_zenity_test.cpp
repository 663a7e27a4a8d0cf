// The dialogs against the real zenity on a virtual display, answered through the keyboard by xdotool:
// what zenity prints for each button is what the dialog code relies on.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/dialogs.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    }

    // Runs `show` on a thread of its own (dialogs block), answers the window titled `title` with `keys`
    // until the dialog returns, and gives back what it returned. Ending the display ends a dialog that
    // could not be answered, so the test never hangs.
    template <class Show>
    auto answer(const std::string& title, std::vector<std::string> keys, Show show) {
        std::atomic<bool> done = false;
        auto result = std::async(std::launch::async, [&] {
            auto value = show();
            done = true;
            return value;
        });
        auto xdotool = [](std::vector<std::string> args) {
            ProcessRequest request;
            request.program = "xdotool";
            request.args = std::move(args);
            request.stdin_mode = StreamMode::Discard;
            request.stdout_mode = StreamMode::Piped;
            request.stderr_mode = StreamMode::Discard;
            return run_and_wait(request, 30s);
        };
        auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
        std::string window = found ? found->out.substr(0, found->out.find('\n')) : "";
        for (int attempt = 0; !window.empty() && !done && attempt < 6; ++attempt) {
            xdotool({"windowfocus", "--sync", window});
            std::vector<std::string> args{"key", "--delay", "100"};
            args.insert(args.end(), keys.begin(), keys.end());
            xdotool(args);
            // A picker may still be filling its list: then the keys did nothing and are sent again. The wait
            // is long, because keys sent again to a dialog that was only slow to close would press the
            // next button (a loaded machine takes its time).
            for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(done) << "the dialog \"" << title << "\" could not be answered";
        if (!done) xvfb_.reset();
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
