#pragma once
// UTF-8 checks and repairs. Paths on Linux are bytes; JSON files and the window need valid UTF-8.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, as most readers display them.
std::string to_utf8_lossy(std::string_view bytes);

// A path's text for JSON and display; the path itself keeps its exact bytes.
inline std::string path_text_lossy(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

// The code point whose UTF-8 sequence starts at byte `i`, and the sequence's length; none when the
// bytes there are not a valid sequence.
struct DecodedCodePoint {
    char32_t value;
    std::size_t length;
};
std::optional<DecodedCodePoint> decode_utf8_at(std::string_view bytes, std::size_t i);

// Unicode's White_Space characters (ASCII blanks and line breaks, no-break and typographic spaces).
bool is_unicode_whitespace(char32_t c);

// The text without whitespace at either end.
std::string_view trim_whitespace(std::string_view text);

// The words of the text (split at runs of whitespace) joined by single blanks.
std::string collapse_whitespace(std::string_view text);

// Full Unicode lower-casing (root locale, so "I" is always "i"); invalid sequences become U+FFFD first.
std::string to_lower_unicode(std::string_view text);

// Characters of the Unicode number categories: decimal digits of every script, letter numbers (Roman
// numerals) and other numbers (superscripts, fractions).
bool is_unicode_numeric(char32_t c);

// The text as a debugging listing writes it: between double quotes, with '"' and '\\' escaped by a
// backslash, control characters and line separators as \n, \r, \t, \0 or \u{hex}, and bytes that are
// not UTF-8 as \xHH. The result is printable and cannot break a label across lines.
std::string debug_quoted(std::string_view text);

}  // namespace lumo
