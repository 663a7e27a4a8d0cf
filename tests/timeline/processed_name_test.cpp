#include <gtest/gtest.h>

#include "timeline/processed_name.hpp"

namespace lumo {
namespace {

TEST(ProcessedName, BuildsMarkersStemAndExtension) {
    struct Case {
        std::string device;
        std::uint64_t ms;
        std::string file;
        std::string name;
    };
    const Case cases[] = {
        {"Sony-ILCE-7SM3", 1700000000000, "/in/C0001.MP4", "DEVICE_IDSony-ILCE-7SM3TIMESTAMP1700000000000-C0001.MP4"},
        {"7", 5, "/in/notes", "DEVICE_ID7TIMESTAMP5-notes..file"},
        {"X", 42, "clip.mov", "DEVICE_IDXTIMESTAMP42-clip.mov"},
        {"X", 42, "/u/DEVICE_IDXTIMESTAMP42-clip.mov", "DEVICE_IDXTIMESTAMP42-DEVICE_IDXTIMESTAMP42-clip.mov"},
        {"", 0, "a.tar.gz", "DEVICE_IDTIMESTAMP0-a.tar.gz"},
        {"X", 1, "/in/", "DEVICE_IDXTIMESTAMP1-undefined..file"},
        {"X", 1, "/in/bad\xFF.jpg", "DEVICE_IDXTIMESTAMP1-bad\xEF\xBF\xBD.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(processed_file_name(c.device, c.ms, c.file), c.name) << c.file;
}

// A name longer than the file system allows gives up the end of its old stem, never the markers, the device
// text, the time or the extension, and a stem is cut only between characters; the sort still gives the file
// back a name that begins as it did.
TEST(ProcessedName, ALongNameIsCutInTheStemOnly) {
    const std::string e_acute = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 114; ++i) accents += e_acute;
    struct Case {
        std::string device;
        std::string file;
        std::string name;  // empty: the name cannot fit
    };
    const Case cases[] = {
        // Short names stay whole.
        {"X", "clip.mov", "DEVICE_IDXTIMESTAMP42-clip.mov"},
        // 251 bytes of stem: cut to the 229 bytes that fit beside 26 bytes of head and extension.
        {"X", std::string(251, 'a') + ".mov", "DEVICE_IDXTIMESTAMP42-" + std::string(229, 'a') + ".mov"},
        // Two-byte characters: the cut falls before the character that would be split (228 bytes kept).
        {"X", accents + ".mov", "DEVICE_IDXTIMESTAMP42-" + accents.substr(0, 228) + ".mov"},
        // A device text of 244 characters leaves no room for even one character of the stem.
        {std::string(230, 'A'), "clip.mov", ""},
    };
    for (const auto& c : cases) {
        const auto name = fitted_processed_file_name(c.device, 42, c.file);
        if (c.name.empty()) {
            ASSERT_FALSE(name) << c.file;
            EXPECT_TRUE(name.error().message().starts_with(NAME_TOO_LONG_ERROR));
            continue;
        }
        ASSERT_TRUE(name) << c.file;
        EXPECT_EQ(*name, c.name);
        EXPECT_LE(name->size(), MAX_FILE_NAME_BYTES);
        const std::string stem = std::filesystem::path(*name).stem().string();
        EXPECT_EQ(device_text_from_stem(stem), c.device);
        EXPECT_EQ(creation_time_from_stem(stem), 42u);
        EXPECT_TRUE(std::string(c.file).starts_with(original_file_name(*name).substr(0, 10)));
    }
}

TEST(ProcessedName, ReadersTakeBackWhatTheBuilderWrote) {
    for (const std::string device : {"Canon-Canon EOS R5-0123", "17", ""}) {
        const std::string name = processed_file_name(device, 1700000000000, "/in/clip.one.mp4");
        const std::string stem = std::filesystem::path(name).stem().string();
        EXPECT_EQ(device_text_from_stem(stem), device);
        EXPECT_EQ(creation_time_from_stem(stem), 1700000000000u);
        EXPECT_EQ(original_file_name(name), "clip.one.mp4");
    }
}

TEST(ProcessedName, DeviceTextFromStem) {
    struct Case {
        std::string stem;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {"DEVICE_ID17TIMESTAMP1700000000000-clip", "17"},
        {"DEVICE_ID  Cam A \tTIMESTAMP5-x", "Cam A"},
        {"DEVICE_IDTIMESTAMP5-x", ""},
        {"DEVICE_IDaTIMESTAMPbTIMESTAMP5-x", "a"},  // a device text holding the marker is cut there
        {"TIMESTAMP5DEVICE_IDx", std::nullopt},       // "TIMESTAMP" must follow "DEVICE_ID"
        {"clip", std::nullopt},
        {"DEVICE_IDx", std::nullopt},
        {"DEVICE_ID\xFFTIMESTAMP5-x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(device_text_from_stem(c.stem), c.device) << c.stem;
}

TEST(ProcessedName, CreationTimeFromStem) {
    struct Case {
        std::string stem;
        std::optional<std::uint64_t> ms;
    };
    const Case cases[] = {
        {"DEVICE_ID17TIMESTAMP1700000000000-clip", 1700000000000},
        {"DEVICE_IDTIMESTAMP5-x", 5},
        {"xTIMESTAMP+5", 5},
        {"xTIMESTAMP18446744073709551615", UINT64_MAX},
        {"xTIMESTAMP18446744073709551616", std::nullopt},
        {"xTIMESTAMP-5", std::nullopt},
        {"xTIMESTAMPabc-5", std::nullopt},
        {"xTIMESTAMP", std::nullopt},
        {"xTIMESTAMP 5", std::nullopt},
        {"clip", std::nullopt},
        {"xTIMESTAMP5\xFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(creation_time_from_stem(c.stem), c.ms) << c.stem;
}

TEST(ProcessedName, OriginalFileName) {
    EXPECT_EQ(original_file_name("clip-DEVICE_IDxTIMESTAMP5-a-b.mp4"), "a-b.mp4");
    EXPECT_EQ(original_file_name("plain-name.mp4"), "plain-name.mp4");
    EXPECT_EQ(original_file_name("xTIMESTAMP5.mp4"), "xTIMESTAMP5.mp4");
    EXPECT_EQ(original_file_name("DEVICE_IDxTIMESTAMP5-bad\xFF.mp4"), "bad\xEF\xBF\xBD.mp4");
}

}  // namespace
}  // namespace lumo
