/*
 * Handles UTF-8 text that may hold invalid bytes. Decoding, trimming, lossy conversion and quoting
 * all rest on valid_sequence_length(), which accepts or rejects the sequence at one position; a
 * rejected byte is stepped over singly, so scanning resumes at the very next byte. Trimming and
 * collapsing keep such bytes as they are, to_utf8_lossy() replaces them and debug_quoted() escapes
 * them. ICU supplies case mapping and character categories.
 */
#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>

namespace lumo {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not valid (overlong forms,
// surrogates and code points above U+10FFFF are invalid).
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length;
    // Allowed range of the second byte. Some lead bytes narrow it below, as that byte decides
    // whether a sequence is overlong, a surrogate or too large.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        // ED A0 and upwards would encode the surrogates from U+D800.
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test must precede the reads
    // below.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::optional<DecodedCodePoint> decode_utf8_at(std::string_view bytes, std::size_t i) {
    if (i >= bytes.size()) return std::nullopt;
    const std::size_t n = valid_sequence_length(bytes, i);
    if (n == 0) return std::nullopt;
    // Indexed by sequence length: the bits of the lead byte that belong to the value. For E2 82 AC
    // the lead gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
    static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = static_cast<unsigned char>(bytes[i]) & LEAD_MASK[n];
    for (std::size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    return DecodedCodePoint{value, n};
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Length of the whitespace character at `i`, 0 when there is none there.
std::size_t whitespace_length_at(std::string_view text, std::size_t i) {
    // At the end of the text decoding gives nothing, so the result is 0 and the loop in
    // trim_whitespace stops there.
    const auto decoded = decode_utf8_at(text, i);
    return decoded && is_unicode_whitespace(decoded->value) ? decoded->length : 0;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (const std::size_t n = whitespace_length_at(text, begin)) begin += n;
    // Walk forward to find where the trailing run starts: UTF-8 cannot be decoded backwards safely
    // when the text holds invalid bytes.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t n = whitespace_length_at(text, i);
        if (n == 0) {
            const auto decoded = decode_utf8_at(text, i);
            i += decoded ? decoded->length : 1;
            // The end moves only past a character that is not blank, so inner blanks are kept and
            // a trailing run is left out: " a b " gives begin 1 and end 4, hence "a b".
            end = i;
        } else {
            i += n;
        }
    }
    return text.substr(begin, end - begin);
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = whitespace_length_at(text, i)) {
            gap = true;
            i += n;
            continue;
        }
        // A run of blanks is written as one space only once another character follows, so trailing
        // blanks vanish; the test for empty output drops leading ones.
        if (gap && !out.empty()) out += ' ';
        gap = false;
        const auto decoded = decode_utf8_at(text, i);
        const std::size_t n = decoded ? decoded->length : 1;
        out.append(text, i, n);
        i += n;
    }
    return out;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence_length(bytes, i);
        if (n == 0) {
            // These bytes are U+FFFD, the replacement character, written once per bad byte: a text
            // ending in the cut-off pair E2 82 gets two of them.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

std::string to_lower_unicode(std::string_view text) {
    const std::string valid = to_utf8_lossy(text);
    icu::UnicodeString lower =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules, for one,
    // would lower "I" to a dotless i.
    lower.toLower(icu::Locale::getRoot());
    std::string out;
    lower.toUTF8String(out);
    return out;
}

bool is_unicode_numeric(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    // Wider than the digits 0 to 9: Roman numeral characters and fractions such as ½ count as
    // well.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string debug_quoted(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decode_utf8_at(text, i);
        if (!decoded) {
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
            ++i;
            continue;
        }
        const char32_t c = decoded->value;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: {
                const bool hidden = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                                    u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
                if (hidden) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out.append(text, i, decoded->length);
                }
            }
        }
        i += decoded->length;
    }
    out += '"';
    return out;
}

}  // namespace lumo
