/*
 * Checks that copies of a progress object read and write one shared record, that the percentage
 * comes from position and total, and that elapsed time follows the clock handed in. A worker can
 * thus report through its copy while the task reads the same values, and finishing freezes the
 * elapsed time.
 */
#include "engine/task_progress.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lumo {
namespace {

using namespace std::chrono_literals;

TEST(TaskProgress, Percentage) {
    struct Case {
        std::uint64_t position, total;
        double percent;
    };
    // A total of zero gives 0 percent, and a position past the total is not capped: 6 of 4 is 150.
    const Case cases[] = {{0, 0, 0.0}, {5, 0, 0.0}, {3, 4, 75.0}, {4, 4, 100.0}, {6, 4, 150.0}};
    for (const auto& c : cases) {
        TaskProgress progress("x", c.total);
        progress.set_position(c.position);
        EXPECT_DOUBLE_EQ(progress.percentage(), c.percent) << c.position << "/" << c.total;
    }
}

TEST(TaskProgress, CopiesShareOneRecord) {
    TaskProgress task("made", 4);
    TaskProgress worker = task;
    worker.increment();
    worker.increment();
    worker.set_label("working");
    worker.set_error_text("broke");
    EXPECT_EQ(task.position(), 2u);
    EXPECT_EQ(task.label(), "working");
    EXPECT_EQ(task.error_text(), "broke");
    task.clear_error_text();
    EXPECT_EQ(worker.error_text(), std::nullopt);
    EXPECT_TRUE(task.shares_record_with(worker));
    EXPECT_FALSE(task.shares_record_with(TaskProgress("made", 4)));
}

TEST(TaskProgress, ElapsedRunsFromTheStartTimeUntilFinished) {
    // The clock lambda shares this time point, so advancing it moves time without sleeping.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    const SteadyClock clock = [now] { return *now; };

    TaskProgress plain("no start time");
    plain.mark_finished();
    EXPECT_TRUE(plain.is_finished());
    EXPECT_EQ(plain.elapsed(), std::nullopt);

    TaskProgress timed = TaskProgress::with_start_time("processing", 0, clock);
    EXPECT_EQ(timed.elapsed(), 0s);
    *now += 3s;
    EXPECT_EQ(timed.elapsed(), 3s);
    timed.mark_finished();
    *now += 10s;
    EXPECT_EQ(timed.elapsed(), 3s);
}

}  // namespace
}  // namespace lumo
