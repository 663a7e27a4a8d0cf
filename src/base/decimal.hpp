#pragma once
// Unsigned decimal numbers as QR codes, settings payloads and tool output write them: an optional
// leading "+", then one or more ASCII digits, nothing else. A value beyond the target width fails
// instead of wrapping, so a mistyped id never lands on another device.
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace lumo {

// The number `text` writes, if it is at most `max`.
Result<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max);

template <class T>
requires std::is_unsigned_v<T> Result<T> parse_decimal_as(std::string_view text) {
    auto value = parse_decimal(text, std::numeric_limits<T>::max());
    if (!value) return fail(std::move(value.error()));
    return static_cast<T>(*value);
}

}  // namespace lumo
