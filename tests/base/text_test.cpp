/*
 * Checks the text helpers on UTF-8 input: validity and repair, whitespace, lower-casing, numeric
 * characters and quoting for messages. Most tests walk a table of inputs and expected results, and
 * print the input when a row fails. Malformed bytes appear in several tables because the helpers
 * treat them differently: repair and lower-casing replace them, trimming keeps them and quoting
 * escapes them.
 */
#include <gtest/gtest.h>

#include "base/text.hpp"

namespace lumo {
namespace {

TEST(Utf8, ValidityAndLossyRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    // In these rows each bad byte becomes one replacement character, EF BF BD, so the three-byte
    // surrogate gives three. The literals are split after a hex escape because the escape would
    // otherwise take the letter b as another hex digit.
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xC4\x80", true, "\xC4\x80"},                  // Ā
        {"\xF0\x9F\x8C\x99", true, "\xF0\x9F\x8C\x99"},  // a four-byte code point
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy) << c.bytes;
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.bytes)));
    }
}

TEST(Whitespace, TrimAndCollapseOnUnicodeWhitespace) {
    struct Case {
        std::string text;
        std::string trimmed;
        std::string collapsed;
    };
    // Trimming touches only the ends, so inner runs keep their length and kind, while collapsing
    // also turns each inner run into one plain space.
    const Case cases[] = {
        {"", "", ""},
        {" \t\n ", "", ""},
        {"  Canon   EOS\tR5 ", "Canon   EOS\tR5", "Canon EOS R5"},
        {"\xC2\xA0" "a\xE3\x80\x80" "b\xE2\x80\xA8", "a\xE3\x80\x80" "b", "a b"},  // no-break, ideographic, line separator
        {"\xC4\x80 \xC4\x80", "\xC4\x80 \xC4\x80", "\xC4\x80 \xC4\x80"},  // multi-byte letters untouched
        {" a\xFF ", "a\xFF", "a\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << c.text;
        EXPECT_EQ(collapse_whitespace(c.text), c.collapsed) << c.text;
    }
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

TEST(UnicodeText, LowerCasesFullyAndRepairsFirst) {
    EXPECT_EQ(to_lower_unicode("MOV"), "mov");
    EXPECT_EQ(to_lower_unicode("\u00c9T\u00c9"), "\u00e9t\u00e9");
    EXPECT_EQ(to_lower_unicode("\u0130"), "i\u0307");  // full mapping: two characters
    EXPECT_EQ(to_lower_unicode("\u212a"), "k");        // the Kelvin sign
    EXPECT_EQ(to_lower_unicode("A\xff"), "a\uFFFD");
}

TEST(UnicodeText, NumericCoversEveryNumberCategory) {
    // These are two decimal digits, an Arabic-Indic digit, a superscript two, a Roman numeral and
    // a one-half sign, so testing for 0 to 9 alone would fail here.
    for (char32_t c : {U'0', U'9', U'\u0661', U'\u00b2', U'\u2163', U'\u00bd'}) EXPECT_TRUE(is_unicode_numeric(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'x', U'a', U' ', U'+', U'\u00e9'}) EXPECT_FALSE(is_unicode_numeric(c)) << static_cast<unsigned>(c);
}

TEST(UnicodeText, DebugQuotingEscapesWhatCannotBeShown) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The row with a NUL gives its length of 3, since a string built from the bare literal would
    // end at the NUL.
    const Case cases[] = {
        {"clip.mov", "\"clip.mov\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
        {std::string("n\0l", 3), "\"n\\0l\""},
        {"\x1b[31m\x7f", "\"\\u{1b}[31m\\u{7f}\""},
        {"caf\u00e9 \u2028", "\"caf\u00e9 \\u{2028}\""},
        {"bad\xff", "\"bad\\xff\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace lumo
