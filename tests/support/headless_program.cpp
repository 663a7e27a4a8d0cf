/*
 * Steps the real frame loop on a clock of its own: the constructor starts it and drains its tasks,
 * and run() adds one task and drains again.
 */
#include "support/headless_program.hpp"

#include <thread>

#include "tasks/catalogue.hpp"
#include "tasks/load_timeline.hpp"

namespace lumo::test {

using namespace std::chrono_literals;

HeadlessProgram::HeadlessProgram() {
    AppHooks hooks = default_app_hooks();
    hooks.start_update_check = nullptr;
    hooks.probe_dependencies = nullptr;
    // The test lists what runs; the rescans come as follow-ups.
    hooks.make_rescan_task = nullptr;
    hooks.tell_failure = [told = told_](const FailureReport& report) { told->push_back(report); };
    loop_.emplace(std::move(hooks), [now = now_] { return *now; });
    loop_->start_up();
    run_until_idle();
}

void HeadlessProgram::run(std::unique_ptr<Task> task) {
    state().push_task(std::move(task));
    run_until_idle();
}

bool HeadlessProgram::run_until_idle() {
    // The sleeps alone of 100000 polls at 2 ms make 200 s, the least wait before it gives up.
    for (int poll = 0; poll < 100000; ++poll) {
        if (state().tasks.empty()) return true;
        *now_ += 600ms;
        loop_->step();
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

}  // namespace lumo::test
