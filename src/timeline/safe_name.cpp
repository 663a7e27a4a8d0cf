#include "timeline/safe_name.hpp"

#include <locale.h>
#include <wctype.h>

#include <cctype>

#include "base/text.hpp"

namespace lumo {

namespace {

bool is_forbidden_in_name(char32_t c) {
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            return true;
        default:
            return c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    }
}

// Reserved device names as Windows knows them; only the lower-case forms are caught, on purpose,
// so that names already in use keep their folders.
bool is_reserved_device_name(std::string_view text) {
    if (text == "con" || text == "prn" || text == "aux" || text == "nul") return true;
    return text.size() == 4 && (text.starts_with("com") || text.starts_with("lpt")) && text[3] >= '0' &&
           text[3] <= '9';
}

std::string replace_edge_dots(std::string text) {
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == '.') ++lead;
    if (lead > 0) text.replace(0, lead, "_");
    std::size_t tail = 0;
    while (tail < text.size() && text[text.size() - 1 - tail] == '.') ++tail;
    if (tail > 0) text.replace(text.size() - tail, tail, "_");
    return text;
}

// Unicode character classes come from the C library's UTF-8 locale, independent of the user's locale.
bool is_unicode_alphanumeric(char32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return c < 0x80 && std::isalnum(static_cast<int>(c));
    return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

}  // namespace

std::string safe_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decode_utf8_at(text, i);
        // A byte that is not valid UTF-8 is no character of the set: it stays as it is.
        const std::size_t n = decoded ? decoded->length : 1;
        if (decoded && is_forbidden_in_name(decoded->value)) {
            if (!in_run) out += '_';
            in_run = true;
        } else {
            out.append(text, i, n);
            in_run = false;
        }
        i += n;
    }
    out = replace_edge_dots(std::move(out));
    if (is_reserved_device_name(out)) out += '_';
    return out;
}

std::string sanitize_tag_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decode_utf8_at(text, i);
        const std::size_t n = decoded ? decoded->length : 1;
        if (decoded && (decoded->value == '-' || is_unicode_alphanumeric(decoded->value))) {
            out.append(text, i, n);
        } else {
            out += '_';
        }
        i += n;
    }
    return out;
}

}  // namespace lumo
