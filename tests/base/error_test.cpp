/*
 * Checks how an Error and its chain of causes are rendered, how with_context wraps failures, and
 * what run_guarded passes to the fatal handler.
 */
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/fatal.hpp"

namespace lumo {
namespace {

struct ReportCase {
    const char* name;
    Error error;
    const char* report;
};

// Each later message wraps the ones before it, so the last becomes the top: {"inner", "middle",
// "top"} reports "top", then 0: middle and 1: inner. The list must not be empty, because front()
// is read first.
Error chain(std::initializer_list<const char*> messages_inner_first) {
    std::vector<const char*> list(messages_inner_first);
    Error error(list.front());
    for (std::size_t i = 1; i < list.size(); ++i) error = error.context(list[i]);
    return error;
}

TEST(FullReport, RendersCausesAsTheConventionsSay) {
    const ReportCase cases[] = {
        {"no cause", Error("top"), "top"},
        {"one cause", chain({"inner", "top"}), "top\n\nCaused by:\n    inner"},
        {"two causes", chain({"inner", "middle", "top"}), "top\n\nCaused by:\n    0: middle\n    1: inner"},
        {"multi-line single cause", chain({"line one\nline two", "top"}),
         "top\n\nCaused by:\n    line one\n    line two"},
        {"multi-line numbered cause", chain({"a\nb", "middle", "top"}),
         "top\n\nCaused by:\n    0: middle\n    1: a\n       b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.full_report(), c.report) << c.name;
}

TEST(FullReport, NumbersStayRightAlignedPastNine) {
    Error error("cause 0");
    // Eleven wraps make "cause 11" the top message and leave eleven causes, numbered 0 to 10. The
    // newest cause, "cause 10", gets number 0, and the original "cause 0" gets number 10, one
    // space further left so the colons line up.
    for (int i = 1; i <= 11; ++i) error = error.context("cause " + std::to_string(i));
    const std::string report = error.full_report();
    EXPECT_NE(report.find("\n    0: cause 10\n"), std::string::npos);
    EXPECT_NE(report.find("\n   10: cause 0"), std::string::npos);
}

TEST(WithContext, AddsContextOnlyToFailures) {
    Result<int> ok = 3;
    EXPECT_EQ(*with_context(ok, "outer"), 3);
    Result<int> bad = fail("inner");
    auto wrapped = with_context(bad, "outer");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().message(), "outer");
    // The causes leave out the top message, which message() returns.
    EXPECT_EQ(wrapped.error().causes(), std::vector<std::string>{"inner"});
}

TEST(RunGuarded, HandsTheFatalErrorsLocationAndMessageToTheHandler) {
    std::string seen;
    set_fatal_handler([&](const std::string& description) { seen = description; });
    // The fatal call must stay on the line directly below, since its line number is expected in
    // the description.
    const int line = __LINE__ + 1;
    const bool completed = run_guarded([] { fatal("broken invariant"); });
    // The handler refers to the local string, so it is removed before that string goes away.
    set_fatal_handler(nullptr);
    EXPECT_FALSE(completed);
    EXPECT_NE(seen.find("error_test.cpp:" + std::to_string(line) + ":"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nbroken invariant"), std::string::npos) << seen;
    EXPECT_TRUE(run_guarded([] {}));
}

}  // namespace
}  // namespace lumo
