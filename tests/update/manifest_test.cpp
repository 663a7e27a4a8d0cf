/*
 * Feeds JSON texts to read_manifest and checks either the whole resulting Manifest or a part of
 * the error message. The accepted texts are mostly different spellings of one manifest, so they
 * share a single expected value built by a helper. The refused texts each break one rule, and the
 * message part shows that the intended rule was the one that refused them. A last pair of texts
 * differs only in nesting depth and shows that there is a limit on it. The tests are pure: they
 * share constants but no state, and may run in any order.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace lumo {
namespace {

const PlatformAsset WINDOWS{"https://host/a.msi", "sha256:ab"};

// With the defaults this is the value that most accepted texts must produce. A case passes its own
// arguments only when its text changes the version or the notes.
Manifest manifest_with_windows(std::string version = "0.0.23", std::string notes = "notes") {
    return Manifest{std::move(version), std::move(notes), {{"windows-x86_64", WINDOWS}}};
}

TEST(ManifestReader, ReadsTheDocumentForms) {
    struct Case {
        const char* name;
        const char* json;
        Manifest expected;
    };
    const Case cases[] = {
        {"object form",
         R"({"version":"0.0.23","notes":"notes","platforms":{"windows-x86_64":{"url":"https://host/a.msi","signature":"sha256:ab"}}})",
         manifest_with_windows()},
        {"keys in any order, white space around",
         " \n{\"platforms\":{\"windows-x86_64\":{\"signature\":\"sha256:ab\",\"url\":\"https://host/"
         "a.msi\"}},"
         "\"notes\":\"notes\",\"version\":\"0.0.23\"}\r\n\t ",
         manifest_with_windows()},
        {"unknown keys skipped with their values",
         R"({"released":{"date":[1,2,{"x":null}]},"version":"0.0.23","notes":"notes","extra":null,"extra":1,
             "platforms":{"windows-x86_64":{"url":"https://host/a.msi","size":3,"signature":"sha256:ab"}}})",
         manifest_with_windows()},
        {"array form, asset as array",
         R"(["0.0.23","notes",{"windows-x86_64":["https://host/a.msi","sha256:ab"]}])",
         manifest_with_windows()},
        {"the last of a repeated platform key wins",
         R"({"version":"0.0.23","notes":"notes","platforms":{"windows-x86_64":{"url":"u","signature":"s"},
             "windows-x86_64":{"url":"https://host/a.msi","signature":"sha256:ab"}}})",
         manifest_with_windows()},
        {"other platforms kept, empty map fine", R"({"version":"1.0.0","notes":"","platforms":{}})",
         Manifest{"1.0.0", "", {}}},
        {"escapes and several lines in notes",
         R"({"version":"0.0.23","notes":"line one\nline \"two\" \u00e9","platforms":{"windows-x86_64":{"url":"https://host/a.msi","signature":"sha256:ab"}}})",
         manifest_with_windows("0.0.23", "line one\nline \"two\" \xc3\xa9")},
        {"the version is not checked here", R"({"version":"v1","notes":"n","platforms":{}})",
         Manifest{"v1", "n", {}}},
    };
    for (const Case& c : cases) {
        auto manifest = read_manifest(c.json);
        // The value is read on the next line, so a refused text has to end the test here.
        ASSERT_TRUE(manifest) << c.name << ": " << manifest.error().message();
        EXPECT_EQ(*manifest, c.expected) << c.name;
    }
}

TEST(ManifestReader, RefusesWhatIsNotAManifest) {
    struct Case {
        const char* name;
        const char* json;
        const char* message_part;  // empty: any message
    };
    // An entry is checked whatever platform it belongs to: "linux":{} fails for want of a url even
    // though no Windows package is involved. The array forms need the exact number of elements, so
    // two and four are both refused for a manifest. Only white space may follow the closing brace;
    // a stray "x" or a second document makes the whole text invalid.
    const Case cases[] = {
        {"missing notes", R"({"version":"0.0.23","platforms":{}})", "missing field `notes`"},
        {"missing platforms", R"({"version":"0.0.23","notes":"n"})", "missing field `platforms`"},
        {"missing signature",
         R"({"version":"0.0.23","notes":"n","platforms":{"windows-x86_64":{"url":"u"}}})",
         "missing field `signature`"},
        {"duplicate version", R"({"version":"0.0.23","version":"0.0.24","notes":"n","platforms":{}})",
         "duplicate field `version`"},
        {"duplicate url",
         R"({"version":"1.0.0","notes":"n","platforms":{"x":{"url":"a","url":"b","signature":"s"}}})",
         "duplicate field `url`"},
        {"null notes", R"({"version":"0.0.23","notes":null,"platforms":{}})",
         "invalid type: null, expected a string"},
        {"null platforms", R"({"version":"0.0.23","notes":"n","platforms":null})", "invalid type: null"},
        {"number version", R"({"version":23,"notes":"n","platforms":{}})", "expected a string"},
        {"platforms as array", R"({"version":"1.0.0","notes":"n","platforms":[]})", "expected a map"},
        {"key case matters", R"({"Version":"0.0.23","notes":"n","platforms":{}})", "missing field `version`"},
        {"short manifest array", R"(["0.0.23","n"])", "struct Manifest with 3 elements"},
        {"long manifest array", R"(["0.0.23","n",{},1])", "struct Manifest with 3 elements"},
        {"short asset array", R"(["0.0.23","n",{"windows-x86_64":["u"]}])",
         "struct PlatformAsset with 2 elements"},
        {"an invalid asset of another platform",
         R"({"version":"1.0.0","notes":"n","platforms":{"linux":{}}})", "missing field `url`"},
        {"not a record", R"("0.0.23")", "expected struct Manifest"},
        {"trailing text", R"({"version":"0.0.23","notes":"n","platforms":{}} x)", ""},
        {"two documents", R"({"version":"0.0.23","notes":"n","platforms":{}}{})", ""},
        {"empty body", "", ""},
        {"an HTML error page", "<html><body>404 Not Found</body></html>", ""},
        {"cut short", R"({"version":"0.0.23","notes":"n","platforms":{)", ""},
    };
    for (const Case& c : cases) {
        auto manifest = read_manifest(c.json);
        ASSERT_FALSE(manifest) << c.name;
        // Matching only a part leaves the reader free to add details, such as a position, around
        // the words that matter.
        EXPECT_NE(manifest.error().message().find(c.message_part), std::string::npos)
            << c.name << ": " << manifest.error().message();
    }
}

TEST(ManifestReader, RefusesNestingDeepEnoughToExhaustTheStack) {
    // The key "x" is unknown, so its value is merely skipped. Skipping has to count levels too, or
    // a value nobody uses could still use up the stack.
    std::string deep = R"({"version":"1.0.0","notes":"n","platforms":{},"x":)";
    // The brackets balance and the last brace closes the document, so the text is well-formed JSON
    // and only its depth of 100,000 can be the reason for the refusal.
    deep += std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_FALSE(read_manifest(deep));
    std::string shallow = R"({"version":"1.0.0","notes":"n","platforms":{},"x":)";
    // The same document with 50 levels must pass, which shows that the refusal above comes from
    // the depth and not from the unknown key or its arrays.
    shallow += std::string(50, '[') + std::string(50, ']') + "}";
    EXPECT_TRUE(read_manifest(shallow));
}

}  // namespace
}  // namespace lumo
