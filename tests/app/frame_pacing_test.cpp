#include "app/frame_pacing.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/frame_loop.hpp"
#include "support/fake_task.hpp"
#include "support/ui_harness.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using TimePoint = FramePacer::TimePoint;

const TimePoint T0 = TimePoint{} + 1h;

TEST(FramePacer, FullRateOnlyWhileInputSettles) {
    FramePacer pacer;
    const TimePoint timer = T0 + 400ms;
    TimePoint now = T0;
    // The frame that saw input and the settling frames after it run at full rate; then the window rests
    // until the timer.
    for (int frame = 0; frame <= SETTLE_FRAMES; ++frame) {
        pacer.frame_done(now, frame == 0, timer);
        if (frame < SETTLE_FRAMES) {
            EXPECT_EQ(pacer.next_frame(timer, false, false), now + FRAME_TIME) << frame;
        }
        now += FRAME_TIME;
    }
    EXPECT_EQ(pacer.next_frame(timer, false, false), timer + TIMER_MARGIN);
    // Input arriving during the rest is answered one frame time after the frame before, not at the timer.
    EXPECT_EQ(pacer.next_frame(timer, false, true), now);
}

TEST(FramePacer, WakesForTimersAndListedTasks) {
    struct Case {
        const char* what;
        std::optional<TimePoint> timer;
        bool tasks;
        TimePoint due;
    };
    const Case cases[] = {
        {"timer far off, no tasks", T0 + 5s, false, T0 + 5s + TIMER_MARGIN},
        {"timer far off, tasks listed", T0 + 5s, true, T0 + BUSY_FRAME_TIME},
        {"timer before the tasks' refresh", T0 + 100ms, true, T0 + 100ms + TIMER_MARGIN},
        {"timer already due", T0 - 1s, false, T0 + FRAME_TIME},
        {"no timer yet", std::nullopt, false, T0 + IDLE_FRAME_TIME},
    };
    for (const Case& c : cases) {
        FramePacer pacer;
        TimePoint now = T0 - SETTLE_FRAMES * FRAME_TIME;
        for (int frame = 0; frame <= SETTLE_FRAMES; ++frame, now += FRAME_TIME)
            pacer.frame_done(now, false, c.timer);
        ASSERT_EQ(now - FRAME_TIME, T0);
        EXPECT_EQ(pacer.next_frame(c.timer, c.tasks, false), c.due) << c.what;
    }
}

// The real frame loop's timers, stepped at the instants the pacer picks, over a minute at rest: every
// poll and rescan comes within a frame of its interval, and the window draws a few frames a second, not
// sixty.
TEST(FramePacer, RestingLoopKeepsThePollAndTheRescanOnTime) {
    auto now = std::make_shared<TimePoint>(T0);
    std::vector<TimePoint> polls;
    std::vector<TimePoint> rescans;
    AppHooks hooks;
    hooks.clean_up_pool = [&](AppState&, const TaskIds&) { polls.push_back(*now); };
    auto gate = std::make_shared<test::Gate>();
    hooks.make_rescan_task = [&] {
        rescans.push_back(*now);
        return test::make_fake({"discover input files"}, gate);
    };
    FrameLoop loop(hooks, [now] { return *now; });
    loop.start_up();
    FramePacer pacer;
    int frames = 0;
    while (*now < T0 + 60s) {
        *now = std::max(*now, pacer.next_frame(loop.next_timer(), false, false));
        loop.step();
        pacer.frame_done(*now, false, loop.next_timer());
        ++frames;
    }
    ASSERT_GE(polls.size(), 2u);
    ASSERT_GE(rescans.size(), 2u);
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GT(polls[i] - polls[i - 1], POLL_INTERVAL);
        // At most one frame late: when the rescan's frame came just before.
        EXPECT_LE(polls[i] - polls[i - 1], POLL_INTERVAL + TIMER_MARGIN + FRAME_TIME);
    }
    for (std::size_t i = 1; i < rescans.size(); ++i) {
        EXPECT_GT(rescans[i] - rescans[i - 1], RESCAN_INTERVAL);
        EXPECT_LE(rescans[i] - rescans[i - 1], RESCAN_INTERVAL + POLL_INTERVAL);
    }
    // Each timer's frame and one to settle it: about four frames a second.
    EXPECT_LE(frames, 60 * 5);
}

TEST(DrawDataFingerprint, EqualFramesMatchAndAnyChangeShows) {
    test::UiHarness ui;
    std::string shown = "3 files";
    auto draw = [&] {
        ui::PanelLayout layout;
        if (layout.begin_central("##fingerprint")) ui::text(shown);
        layout.end();
    };
    ui.frames(2, draw);
    const std::uint64_t first = draw_data_fingerprint(*ImGui::GetDrawData());
    ui.frame(draw);
    EXPECT_EQ(draw_data_fingerprint(*ImGui::GetDrawData()), first);
    shown = "4 files";
    ui.frame(draw);
    EXPECT_NE(draw_data_fingerprint(*ImGui::GetDrawData()), first);
}

}  // namespace
}  // namespace lumo
