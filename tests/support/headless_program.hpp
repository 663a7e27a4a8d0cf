#pragma once
// The program's frame loop without a window, on the user folders of the environment: its start (the
// timeline read back, the project folders set up and listed) and the tasks a test hands it, each polled
// until no task is listed. Time steps on by itself; nothing reaches the network or a dialog.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/frame_loop.hpp"
#include "engine/failure_reports.hpp"
#include "engine/state.hpp"

namespace lumo::test {

class HeadlessProgram {
public:
    HeadlessProgram();

    AppState& state() { return *loop_->state(); }
    // The failures the program told, in order.
    const std::vector<FailureReport>& told() const { return *told_; }

    // Lists `task` and polls until no task is listed.
    void run(std::unique_ptr<Task> task);
    // Polls, with real pauses for the workers, until no task is listed; false when tasks are still listed
    // after some minutes.
    bool run_until_idle();

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> now_ =
        std::make_shared<std::chrono::steady_clock::time_point>();
    std::shared_ptr<std::vector<FailureReport>> told_ = std::make_shared<std::vector<FailureReport>>();
    std::optional<FrameLoop> loop_;
};

}  // namespace lumo::test
