#include <gtest/gtest.h>

#include "timeline/safe_name.hpp"

namespace lumo {
namespace {

TEST(SafeFileName, Table) {
    struct Case {
        std::string text;
        std::string safe;
    };
    const Case cases[] = {
        {"", ""},
        {"+02:00", "+02_00"},
        {"a/b\\c", "a_b_c"},
        {"..x..", "_x_"},
        {"...", "_"},
        {".hidden", "_hidden"},
        {"a<>:\"/\\|?*b", "a_b"},       // one run, one "_"
        {"a:b:c", "a_b_c"},
        {"tab\there\nline", "tab_here_line"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"del\x7F", "del_"},
        {"c1\xC2\x80\xC2\x9F" "x", "c1_x"},   // U+0080..U+009F are control characters
        {"\xC4\x80\xC5\x9F\xE2\x80\x94", "\xC4\x80\xC5\x9F\xE2\x80\x94"},  // Ā ş — keep their bytes
        {"Canon EOS R5", "Canon EOS R5"},
        {"con", "con_"},
        {"CON", "CON"},
        {"prn", "prn_"},
        {"aux", "aux_"},
        {"nul", "nul_"},
        {"com1", "com1_"},
        {"lpt9", "lpt9_"},
        {"com", "com"},
        {"com10", "com10"},
        {"lptx", "lptx"},
        {"con.", "con_"},               // the dot run becomes "_" first, then no reserved name is left
        {"c:on", "c_on"},
        {"a\xFF" "b", "a\xFF" "b"},       // bytes that are not UTF-8 are no character of the set
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.text), c.safe) << c.text;
}

TEST(SanitizeTagName, KeepsUnicodeLettersDigitsAndDashes) {
    struct Case {
        std::string key;
        std::string tag;
    };
    const Case cases[] = {
        {"Scene Name/2", "Scene_Name_2"},
        {"OriginalFilePath", "OriginalFilePath"},
        {"a-b_c", "a-b_c"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // été
        {"x=1<y", "x_1_y"},
        {"a\nb", "a_b"},
        {"\xE2\x80\x94", "_"},  // an em dash is punctuation: one character, one "_"
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_tag_name(c.key), c.tag) << c.key;
}

}  // namespace
}  // namespace lumo
