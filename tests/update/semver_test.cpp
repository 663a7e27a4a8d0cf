/*
 * Checks how version texts are parsed, ordered and compared with the running program's version.
 * Parsing comes first in each test, and the parsed parts then go to compare_versions, or the text
 * goes straight to is_newer_than_current, which reports a bad text as an error. The order differs
 * from plain SemVer precedence in one respect: build metadata, which the standard ignores, breaks
 * ties here. A package rebuilt as 0.0.22+1 therefore counts as newer than 0.0.22.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

#include "update/update_check.hpp"

namespace lumo {
namespace {

TEST(SemVer, RejectsAnythingButStrictSyntax) {
    // The last entry is 2^64, one more than a 64-bit number can hold, so it must be refused and
    // not wrap round to 0. Its neighbour 2^64 - 1 stands in the valid list.
    const char* invalid[] = {
        "",          "v0.0.23", " 0.0.23",  "0.0.23 ",    "0.0",
        "0.0.",      "1.2.3.4", "01.2.3",   "1.02.3",     "1.2.03",
        "1.2.3-",    "1.2.3+",  "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b",
        "1.2.3+a+b", "1.2.x",   "-1.2.3",   "1.2.3-é",    "18446744073709551616.0.0",
    };
    for (const char* text : invalid) EXPECT_FALSE(parse_version(text)) << '"' << text << '"';

    // Leading zeros are refused in numeric pre-release parts (1.2.3-01) but allowed in build parts
    // (+001, build.07). "0c" is fine as well, since a letter makes the part alphanumeric.
    const char* valid[] = {"0.0.0",      "0.0.22",
                           "10.20.30",   "1.2.3-0",
                           "1.2.3-rc.1", "1.2.3-a-b.0c",
                           "1.2.3+001",  "1.2.3-rc.1+build.07",
                           "1.2.3+x-y",  "18446744073709551615.0.0"};
    for (const char* text : valid) EXPECT_TRUE(parse_version(text)) << '"' << text << '"';
}

TEST(SemVer, ReadsTheParts) {
    auto version = parse_version("12.0.7-rc.1+b.5");
    ASSERT_TRUE(version) << version.error().message();
    EXPECT_EQ(version->major, 12u);
    EXPECT_EQ(version->minor, 0u);
    EXPECT_EQ(version->patch, 7u);
    EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(version->build, (std::vector<std::string>{"b", "5"}));
}

// Each pair is in strictly ascending order; the reverse must compare greater.
TEST(SemVer, OrdersByNumbersThenPreReleaseThenBuild) {
    // The two very long pre-release numbers do not fit in 64 bits, so they have to be ordered
    // without being converted to an integer. As text the nines would sort last; by value they come
    // first.
    const std::pair<const char*, const char*> ascending[] = {
        {"0.0.22", "0.0.23"},
        {"0.0.99", "0.1.0"},
        {"0.9.9", "1.0.0"},
        {"1.2.9", "1.2.10"},
        {"1.0.0-rc.1", "1.0.0"},                // a release after its pre-releases
        {"1.0.0-alpha", "1.0.0-alpha.1"},       // a shorter list that begins the longer one first
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric before alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},  // numeric by value, not by text
        {"1.0.0-rc.1", "1.0.0-rc1"},
        {"1.0.0-B", "1.0.0-a"},  // ASCII order
        {"1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"},
        {"0.0.22", "0.0.22+1"},  // no build before any
        {"0.0.22+1", "0.0.22+2"},
        {"0.0.22+9", "0.0.22+10"},
        {"0.0.22+1", "0.0.22+a"},
        {"0.0.22+a", "0.0.22+a.1"},
        {"0.0.22-rc.1+z", "0.0.22"},  // the pre-release decides before the build
    };
    for (const auto& [low, high] : ascending) {
        auto a = parse_version(low);
        auto b = parse_version(high);
        ASSERT_TRUE(a && b) << low << " / " << high;
        EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less) << low << " < " << high;
        // Comparing the swapped pair as well catches an ordering that answers "less" both ways.
        EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater) << high << " > " << low;
    }
    auto same = parse_version("1.2.3-rc.1+b.01");
    auto again = parse_version("1.2.3-rc.1+b.1");
    EXPECT_EQ(compare_versions(*same, *same), std::strong_ordering::equal);
    EXPECT_EQ(compare_versions(*same, *again), std::strong_ordering::equal) << "build numbers by value";
}

TEST(SemVer, NewerThanCurrentOnlyWhenStrictlyAfter) {
    // The table below is written around this version. When the constant changes, this stops the
    // test before its rows give misleading failures.
    ASSERT_STREQ(CURRENT_VERSION, "0.0.22");
    const std::pair<const char*, bool> cases[] = {
        {"0.0.22", false},  {"0.0.21", false},     {"0.0.22-rc.1", false}, {"0.0.23", true},
        {"0.0.22+1", true}, {"0.0.23-rc.1", true}, {"1.0.0", true},
    };
    for (const auto& [version, newer] : cases) {
        auto result = is_newer_than_current(version);
        ASSERT_TRUE(result) << version;
        EXPECT_EQ(*result, newer) << version;
    }
    auto invalid = is_newer_than_current("v0.0.23");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "Server returned an invalid version string");
    // The single cause is the parser's own error, kept beneath the general message.
    EXPECT_EQ(invalid.error().causes().size(), 1u);
}

}  // namespace
}  // namespace lumo
