#include "platform/open_path.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/fake_bin.hpp"

namespace lumo::platform {
namespace {

using namespace std::chrono_literals;

TEST(OpenPath, hands_the_target_to_xdg_open_without_waiting_for_it) {
    test::FakeBin bin;
    auto path = bin.prepend_to_path();
    bin.add("xdg-open", "sleep 60000\n");
    open_path("/home/u/Lumo data/INPUT");
    // Returned while the opener still runs: it is left to run on its own.
    ASSERT_TRUE(bin.wait_for_calls("xdg-open", 1));
    auto calls = bin.invocations("xdg-open");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/home/u/Lumo data/INPUT"}));
    EXPECT_EQ(::kill(calls[0].pid, 0), 0);
    ::kill(calls[0].pid, SIGKILL);
    // Nobody waits for it here, yet it does not stay behind as a zombie.
    EXPECT_TRUE(test::wait_until_gone(calls[0].pid));
}

TEST(OpenPath, odd_targets_and_a_missing_opener_are_ignored) {
    test::FakeBin bin;
    auto path = bin.prepend_to_path();
    bin.add("xdg-open");
    open_path("");
    open_path("-x folder");
    open_path("https://example.invalid/page?a=1&b=2");
    ASSERT_TRUE(bin.wait_for_calls("xdg-open", 2));
    auto calls = bin.calls("xdg-open");
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"./-x folder"},
                                                            {"https://example.invalid/page?a=1&b=2"}}));

    auto only = test::FakeBin().only_on_path();
    open_path("/anything");  // no opener anywhere: nothing happens, nothing fails
}

}  // namespace
}  // namespace lumo::platform
