#include "app/app.hpp"

#include <gtest/gtest.h>

#include "app/frame_loop.hpp"
#include "base/fatal.hpp"
#include "support/fake_task.hpp"
#include "support/temp_user_dirs.hpp"
#include "support/ui_harness.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// The loading frame shows alone; start-up runs in the second frame, which also runs the first frame step.
TEST(AppFrames, LoadingFrameFirstThenStartUpThenFrameSteps) {
    test::TempUserDirs dirs;
    test::UiHarness ui;
    auto gate = std::make_shared<test::Gate>();
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    int rescans = 0;
    AppHooks hooks;
    hooks.make_setup_task = [&] { return test::make_fake({"setup", true}, gate); };
    hooks.make_rescan_task = [&] {
        ++rescans;
        return test::make_fake({"discover input files"}, gate);
    };
    App app([now] { return *now; }, hooks);

    ui.frame([&] { app.frame(); });
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"loading..."});
    EXPECT_EQ(app.state(), nullptr);

    *now += 1h;  // start-up sets both timers: time before it does not count
    ui.frame([&] { app.frame(); });
    ASSERT_NE(app.state(), nullptr);
    ASSERT_EQ(app.state()->tasks.size(), 1u);
    EXPECT_TRUE(app.state()->tasks[0]->is_running());
    EXPECT_EQ(rescans, 0);

    *now += 5s + 1ns;
    ui.frame([&] { app.frame(); });
    EXPECT_EQ(rescans, 1);

    gate->open();
    set_fatal_handler(nullptr);  // the first frame installed the crash dialog
}

}  // namespace
}  // namespace lumo
