/*
 * Runs parse_decimal over a table of texts and limits, then checks parse_decimal_as on both sides
 * of the 32-bit maximum.
 */
#include "base/decimal.hpp"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(Decimal, ReadsOnlyPlusAndDigitsWithinTheTargetWidth) {
    struct Case {
        std::string text;
        // Inclusive limit: with 65535, the text "65535" is read and "65536" is refused.
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    };
    // 2^64 - 1. The text one above it would wrap to 0 in 64-bit arithmetic, so the table expects a
    // refusal, not a value.
    const std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"0", u64, 0},
        {"007", u64, 7},
        {"+12", u64, 12},
        {"18446744073709551615", u64, u64},
        {"18446744073709551616", u64, std::nullopt},
        {"99999999999999999999999", u64, std::nullopt},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"70000", 65535, std::nullopt},
        {"9", 5, std::nullopt},
        {"", u64, std::nullopt},
        {"+", u64, std::nullopt},
        {"++1", u64, std::nullopt},
        {"-1", u64, std::nullopt},
        {"-0", u64, std::nullopt},
        {" 1", u64, std::nullopt},
        {"1 ", u64, std::nullopt},
        {"1a", u64, std::nullopt},
        {"0x10", u64, std::nullopt},
        {"\xD9\xA3", u64, std::nullopt},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
    };
    for (const auto& c : cases) {
        const auto got = parse_decimal(c.text, c.max);
        // Stops the test on a mismatch, so neither the value nor the error below is read from a
        // result that lacks it.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (c.value) {
            EXPECT_EQ(*got, *c.value) << c.text;
        } else {
            // A refusal must carry some message; its wording is left open.
            EXPECT_FALSE(got.error().message().empty());
        }
    }
    EXPECT_EQ(parse_decimal_as<std::uint32_t>("4294967295").value(), 4294967295u);
    EXPECT_FALSE(parse_decimal_as<std::uint32_t>("4294967296").has_value());
}

}  // namespace
}  // namespace lumo
