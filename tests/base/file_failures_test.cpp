/*
 * Checks how failures gathered per file turn into one Status: a success when nothing was added,
 * otherwise an error whose message gives the count and whose causes name the files. Each of those
 * tests adds its failures first, asks for the outcome last and reads the error from it. The
 * threaded test shares one collector between its workers and joins them before it reads the size.
 */
#include "base/file_failures.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace lumo {
namespace {

TEST(FileFailures, NothingFailedIsSuccess) {
    FileFailures failures;
    EXPECT_TRUE(failures.outcome(12, "were not imported").has_value());
}

TEST(FileFailures, CountsAndNamesEachFileInPathOrder) {
    FileFailures failures;
    // Added as b then a, so the expected order can only come from sorting by path.
    failures.add("/card/b.mp4", "No space left on device");
    failures.add("/card/a.mp4", Error("read failed").context("could not copy"));
    const Status status = failures.outcome(120, "were not imported");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full_report(),
              "2 of 120 files were not imported\n\nCaused by:\n"
              "    0: /card/a.mp4: could not copy: read failed\n"
              "    1: /card/b.mp4: No space left on device");
}

TEST(FileFailures, NamesAScreenfulThenCountsTheRest) {
    FileFailures failures;
    for (int i = 0; i < 25; ++i) failures.add("/in/f" + std::to_string(100 + i), "gone");
    const Status status = failures.outcome(25, "were not sorted");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "25 of 25 files were not sorted");
    // The extra cause is the closing line: 25 failures less the 5 it counts leaves 20 named.
    ASSERT_EQ(status.error().causes().size(), FILE_FAILURES_SHOWN + 1);
    EXPECT_EQ(status.error().causes().front(), "/in/f100: gone");
    EXPECT_EQ(status.error().causes().back(), "and 5 more");
}

TEST(FileFailures, OneLineReasonFlattensLineBreaks) {
    EXPECT_EQ(one_line_reason(Error("two\nlines").context("top")), "top: two lines");
}

TEST(FileFailures, ParallelWorkersLoseNoFailure) {
    FileFailures failures;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&failures, t] {
            // Each thread has its own range, 0 to 249, 1000 to 1249 and so on, so no path repeats.
            for (int i = 0; i < 250; ++i) failures.add("/f" + std::to_string(t * 1000 + i), "x");
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.size(), 1000u);
}

}  // namespace
}  // namespace lumo
