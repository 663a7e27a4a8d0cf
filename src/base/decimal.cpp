/*
 * Reads the digits left to right and checks each step against max before multiplying, so the
 * running value cannot wrap.
 */
#include "base/decimal.hpp"

namespace lumo {

namespace {
constexpr const char* NUMBER_EMPTY = "no digits in number";
constexpr const char* NUMBER_INVALID_DIGIT = "invalid digit in number";
constexpr const char* NUMBER_TOO_LARGE = "number too large for its field";
}  // namespace

Result<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
    // Just one sign is dropped, so "++5" fails on its second plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return fail(NUMBER_EMPTY);
    std::uint64_t value = 0;
    bool too_large = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return fail(NUMBER_INVALID_DIGIT);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Keep reading after an overflow: a bad digit further on is the better message.
        if (too_large || digit > max || value > (max - digit) / 10) {
            // With max 255 and value 25, a digit 6 lands here because (255 - 6) / 10 is 24, while
            // a digit 5 passes and gives 255. Testing digit > max first keeps the subtraction from
            // wrapping.
            too_large = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (too_large) return fail(NUMBER_TOO_LARGE);
    return value;
}

}  // namespace lumo
