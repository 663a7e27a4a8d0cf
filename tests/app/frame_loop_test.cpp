#include "app/frame_loop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_task.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo::test {
namespace {

using namespace std::chrono_literals;

// Takes the timeline, the input folder and the sort options, then refuses to start, leaving both held: the
// way a task strands values it has taken.
class TakeThenRefuse final : public WorkerTask<std::tuple<>> {
public:
    TakeThenRefuse() : WorkerTask("stranding") {}
    std::string_view name() const override { return "stranding"; }
    bool is_background() const override { return false; }
    Status start(AppState& state) override {
        if (!all_free(state.timeline, state.input_folder, dropped(state.save_location_options)))
            return fail("not free");
        auto [timeline, input] =
            take_values(id(), state.timeline, state.input_folder, dropped(state.save_location_options));
        EXPECT_EQ(input, "/in");
        return fail("refused after taking");
    }
    Status finish(AppState&) override { return core_.finish_worker(); }
    TaskList follow_ups() const override { return {}; }
};

class FrameLoopTest : public testing::Test {
protected:
    FrameLoopTest() {
        hooks_.make_rescan_task = [this] {
            ++rescans_;
            return make_fake({"discover input files", false, Work::gated}, gate_);
        };
        hooks_.clean_up_pool = [this](AppState& state, const TaskIds& live) {
            // What the pool clean-up sees: the ids of this poll, before the orphans are released.
            polls_.push_back({live.size(), state.input_folder.is_available()});
        };
    }
    ~FrameLoopTest() override { gate_->open(); }

    FrameLoop make_loop() {
        return FrameLoop(hooks_, [this] { return *now_; });
    }

    struct PollSeen {
        std::size_t live;
        bool input_free;
    };
    TempUserDirs dirs_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<std::chrono::steady_clock::time_point> now_ =
        std::make_shared<std::chrono::steady_clock::time_point>();
    AppHooks hooks_;
    int rescans_ = 0;
    std::vector<PollSeen> polls_;
};

TEST_F(FrameLoopTest, TimersFireOnlyStrictlyAfterTheirInterval) {
    FrameLoop loop = make_loop();
    loop.start_up();
    struct Step {
        std::chrono::nanoseconds advance;
        std::size_t polls, rescans;  // counts after the step
    };
    const Step steps[] = {
        {0ns, 0, 0},   {500ms, 0, 0},     // exactly the interval: no poll
        {1ns, 1, 0},                      // 0.5 s + 1 ns
        {500ms, 1, 0},                    // exactly 0.5 s after that poll
        {1ns, 2, 0},   {4s - 2ns, 3, 0},  // exactly 5 s after start-up: a poll, no rescan
        {1ns, 3, 1},                      // the rescan keeps its own timer
        {5s, 4, 1},                       // exactly 5 s after that rescan
        {1ns, 4, 2},
    };
    for (const auto& step : steps) {
        *now_ += step.advance;
        loop.step();
        EXPECT_EQ(polls_.size(), step.polls) << "at " << now_->time_since_epoch().count();
        EXPECT_EQ(rescans_, step.rescans) << "at " << now_->time_since_epoch().count();
    }
}

TEST_F(FrameLoopTest, RescanAddsNothingWhileOneIsListed) {
    FrameLoop loop = make_loop();
    loop.start_up();
    *now_ += 5s + 1ns;
    loop.step();  // polls too: the poll comes first, so the new rescan is only queued
    *now_ += 5s + 1ns;
    loop.step();  // the first one runs (gated); this one is refused
    EXPECT_EQ(rescans_, 2);
    ASSERT_EQ(loop.state()->tasks.size(), 1u);
    EXPECT_TRUE(loop.state()->tasks[0]->is_running());
}

// The poll takes the live ids before the engine's pass, so a value stranded by a task is freed at the
// first poll after that task has left the list; the sort options come back too.
TEST_F(FrameLoopTest, StrandedValuesComeBackThePollAfterTheirHolderLeft) {
    FrameLoop loop = make_loop();
    loop.start_up();
    AppState& state = *loop.state();
    state.input_folder = ValHold<std::filesystem::path>("/in");
    state.push_task(std::make_unique<TakeThenRefuse>());

    auto poll = [&] {
        *now_ += 501ms;
        loop.step();
    };
    poll();  // refused after taking: cancelled, still listed
    EXPECT_FALSE(state.input_folder.is_available());
    EXPECT_EQ(state.tasks.size(), 1u);
    poll();  // still listed when the ids are taken; retired by the pass
    EXPECT_FALSE(state.input_folder.is_available());
    EXPECT_TRUE(state.tasks.empty());
    poll();
    EXPECT_TRUE(state.input_folder.is_available());
    EXPECT_EQ(state.input_folder.view(), "/in");
    EXPECT_TRUE(state.timeline.is_available());
    EXPECT_TRUE(state.save_location_options.is_available());

    ASSERT_EQ(polls_.size(), 3u);
    EXPECT_EQ(polls_[1].live, 1u);
    EXPECT_EQ(polls_[2].live, 0u);
    EXPECT_FALSE(polls_[2].input_free);  // the pool is cleaned up before the values are released
}

TEST_F(FrameLoopTest, StartUpQueuesTheInstallThenTheSetupAndStartsBoth) {
    std::vector<std::string> calls;
    hooks_.build_task_menu = [&] {
        calls.push_back("menu");
        TaskList menu;
        menu.push_back(make_fake({"menu entry"}, gate_));
        return menu;
    };
    hooks_.start_update_check = [&] { calls.push_back("update check"); };
    hooks_.probe_dependencies = [&](AppState& state) {
        calls.push_back("probe");
        state.push_task(make_fake({"Install FFmpeg", false, Work::gated}, gate_));
    };
    hooks_.make_setup_task = [&] {
        calls.push_back("setup");
        return make_fake({"setup", true, Work::gated}, gate_);
    };
    FrameLoop loop = make_loop();
    EXPECT_EQ(loop.state(), nullptr);
    loop.start_up();
    EXPECT_EQ(calls, (std::vector<std::string>{"menu", "update check", "probe", "setup"}));
    const AppState& state = *loop.state();
    ASSERT_EQ(state.tasks.size(), 2u);
    EXPECT_EQ(state.tasks[0]->name(), "Install FFmpeg");
    EXPECT_EQ(state.tasks[1]->name(), "setup");
    EXPECT_TRUE(state.tasks[0]->is_running());
    EXPECT_TRUE(state.tasks[1]->is_running());
    ASSERT_EQ(state.task_menu.size(), 1u);
    EXPECT_FALSE(state.task_menu[0]->is_running());
    EXPECT_FALSE(state.show_detailed_info);
    EXPECT_EQ(state.save_location_options.view(), SaveLocationOptions{});
}

}  // namespace
}  // namespace lumo::test
