/*
 * Doubles quotes so that a text can stand inside a single-quoted PowerShell string; the
 * surrounding quotes are left to the caller.
 */
#include "platform/powershell.hpp"

#include <array>

namespace lumo::platform {

namespace {

// U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
constexpr std::array<std::string_view, 4> TYPOGRAPHIC_QUOTES = {"\u2018", "\u2019", "\u201A", "\u201B"};

}  // namespace

// PowerShell also takes the typographic quotes as single quotes, so each is doubled as itself.
// "it's" becomes "it''s"; other bytes are copied one by one, which keeps other UTF-8 characters
// whole.
std::string escape_powershell_single_quoted(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size() + 8);
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == '\'') {
            escaped += "''";
            ++i;
            continue;
        }
        bool doubled = false;
        for (std::string_view quote : TYPOGRAPHIC_QUOTES) {
            if (value.substr(i).starts_with(quote)) {
                escaped += quote;
                escaped += quote;
                i += quote.size();
                doubled = true;
                break;
            }
        }
        if (!doubled) escaped += value[i++];
    }
    return escaped;
}

}  // namespace lumo::platform
