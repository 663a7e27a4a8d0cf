#pragma once
// Versions in strict Semantic Versioning 2.0.0 syntax and their order. The build part takes part in the
// order too (none before any), so 0.0.22+1 orders after 0.0.22.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace lumo {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty: none
    std::vector<std::string> build;        // dot-separated identifiers; empty: none
};

// Three decimal numbers without leading zeros, then optionally "-" pre-release and "+" build; no "v",
// no white space.
Result<SemVer> parse_version(std::string_view text);

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace lumo
