/*
 * Parses version text into numbers and identifier lists, and orders two parsed versions.
 * parse_version walks the text once from left to right, and its helpers share one position: each
 * moves it past what it consumed, and the next starts there. The first problem met ends the parse
 * with a message naming the part at fault. The comparison works on the parsed fields and relies on
 * what parsing has established, such as identifiers that are never empty. Nothing here keeps state
 * between calls.
 */
#include "update/semver.hpp"

#include <algorithm>

namespace lumo {

namespace {

constexpr const char* EMPTY_VERSION = "empty string, expected a semver version";
constexpr const char* UNEXPECTED_CHARACTER = "unexpected character ";
constexpr const char* EMPTY_NUMBER = "empty string, expected a number in the ";
constexpr const char* LEADING_ZERO = "invalid leading zero in the ";
constexpr const char* TOO_LARGE = "value out of range in the ";
constexpr const char* EMPTY_IDENTIFIER = "empty identifier segment in the ";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Also true for an empty text; read_identifiers refuses empty identifiers before they can reach
// the comparison.
bool is_numeric(std::string_view identifier) {
    return std::ranges::all_of(identifier, is_digit);
}

// Returns a std::string so that the message constants, which are plain pointers, can be joined to
// it with +.
std::string describe(char c) {
    std::string out = "'";
    out += c;
    return out + "'";
}

// Reads one number of the version core at `pos`, up to `stop` or the end.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, const char* part) {
    // Kept to tell "no digits at all" from a number, and to look at the first digit again once the
    // length is known.
    const std::size_t start = pos;
    std::uint64_t value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
        // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a
        // next digit 5 gives exactly UINT64_MAX and passes; for 6 the limit drops to
        // 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return fail(std::string(TOO_LARGE) + part + " version number");
        value = value * 10 + digit;
        ++pos;
    }
    // No digit was consumed: either another character stands here, as in "1.x.0", or the text has
    // ended, as in "1.2.".
    if (pos == start) {
        if (pos < text.size())
            return fail(UNEXPECTED_CHARACTER + describe(text[pos]) + " while parsing " + part +
                        " version number");
        return fail(std::string(EMPTY_NUMBER) + part + " version number");
    }
    // A lone "0" has length 1 and passes; "01" is refused.
    if (pos - start > 1 && text[start] == '0')
        return fail(std::string(LEADING_ZERO) + part + " version number");
    return value;
}

// Steps over the dot between two core numbers; on failure pos stays where it was. "1.2" fails here
// after the minor number because the text has ended.
Status expect_dot(std::string_view text, std::size_t& pos, const char* after) {
    if (pos >= text.size())
        return fail(std::string("unexpected end of input while parsing ") + after + " version number");
    if (text[pos] != '.')
        return fail(UNEXPECTED_CHARACTER + describe(text[pos]) + " after " + after +
                    " version number, expected '.'");
    ++pos;
    return {};
}

// Reads dot-separated identifiers up to `stop` (or the end); numeric pre-release identifiers may not
// carry leading zeros, build identifiers may.
Result<std::vector<std::string>> read_identifiers(std::string_view text, std::size_t& pos, char stop,
                                                  const char* part, bool numeric_without_zeros) {
    std::vector<std::string> identifiers;
    for (;;) {
        const std::size_t start = pos;
        while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
        const std::string_view identifier = text.substr(start, pos - start);
        // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot as in "1.0.0-a.", where the loop comes
        // round once more and finds nothing.
        if (identifier.empty()) return fail(std::string(EMPTY_IDENTIFIER) + part);
        // "0" and "0a1" pass, while "01" is refused: the rule concerns only identifiers made
        // wholly of digits.
        if (numeric_without_zeros && identifier.size() > 1 && identifier[0] == '0' && is_numeric(identifier))
            return fail(std::string(LEADING_ZERO) + part + " numeric identifier");
        identifiers.emplace_back(identifier);
        // pos is left on the stop character, not past it, so that the caller can see which part
        // follows.
        if (pos >= text.size() || text[pos] == stop) return identifiers;
        if (text[pos] != '.')
            return fail(UNEXPECTED_CHARACTER + describe(text[pos]) + " in " + part + " identifier");
        ++pos;
    }
}

// Numeric texts by value without converting (identifiers may exceed any integer type).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // Without leading zeros, the longer text is the larger number: "10" beats "9" on length alone.
    // Zeros alone become the empty text, so "0" and "00" compare equal.
    const auto strip = [](std::string_view s) {
        const std::size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, character order is numeric order, since the digits ascend in ASCII.
    return a.compare(b) <=> 0;
}

// Numeric identifiers by value and before alphanumeric ones, which go in ASCII order; a list that
// begins a longer one orders first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const bool a_numeric = is_numeric(a[i]);
        const bool b_numeric = is_numeric(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_numeric && b_numeric)
            order = compare_numeric(a[i], b[i]);
        else if (a_numeric != b_numeric)
            order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = a[i].compare(b[i]) <=> 0;
        // The first differing pair decides; later identifiers and the list lengths no longer
        // matter.
        if (order != 0) return order;
    }
    // All shared positions were equal, so the shorter list goes first: "alpha" before "alpha.1".
    return a.size() <=> b.size();
}

}  // namespace

// For "1.2.3-rc.1+5" this yields 1, 2, 3, pre_release {"rc", "1"} and build {"5"}. The steps must
// keep this order, as each one depends on where the previous one left pos.
Result<SemVer> parse_version(std::string_view text) {
    if (text.empty()) return fail(EMPTY_VERSION);
    SemVer version;
    std::size_t pos = 0;
    auto major = read_number(text, pos, "major");
    if (!major) return fail(major.error());
    version.major = *major;
    if (auto dot = expect_dot(text, pos, "major"); !dot) return fail(dot.error());
    auto minor = read_number(text, pos, "minor");
    if (!minor) return fail(minor.error());
    version.minor = *minor;
    if (auto dot = expect_dot(text, pos, "minor"); !dot) return fail(dot.error());
    auto patch = read_number(text, pos, "patch");
    if (!patch) return fail(patch.error());
    version.patch = *patch;

    // Must come before the '+' test. After a '+', a hyphen is an ordinary identifier character, so
    // "1.0.0+a-b" has the build "a-b" and no pre-release.
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        auto pre = read_identifiers(text, pos, '+', "pre-release", true);
        if (!pre) return fail(pre.error());
        version.pre_release = std::move(*pre);
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        // Nothing may follow the build part, so no real stop character exists. Should the text
        // itself hold a NUL, reading ends there and the check below refuses the rest.
        auto build = read_identifiers(text, pos, '\0', "build metadata", false);
        if (!build) return fail(build.error());
        version.build = std::move(*build);
    }
    if (pos < text.size()) return fail(UNEXPECTED_CHARACTER + describe(text[pos]) + " after the version");
    return version;
}

// Can report equal for versions spelled differently: the builds "01" and "1" have the same numeric
// value.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // A release orders after its own pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Here both lists are empty or both are filled, so an empty list can no longer win by being
    // shorter.
    if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
    // No build part orders before any; compare_identifiers puts the empty list first already.
    return compare_identifiers(a.build, b.build);
}

}  // namespace lumo
