/*
 * Checks the file names that carry a device text and a creation time in milliseconds, in both
 * directions. The builder puts the markers DEVICE_ID and TIMESTAMP in front of the original name,
 * and the readers take the parts back out of the result. The device and time readers work on the
 * stem, while the original name is read from the whole file name.
 */
#include <gtest/gtest.h>

#include "data/processed_name.hpp"

namespace lumo {
namespace {

TEST(ProcessedName, BuildsMarkersStemAndExtension) {
    struct Case {
        std::string device;
        std::uint64_t ms;
        std::string file;
        std::string name;
    };
    // A name without an extension gets ".file" after a further dot, hence "notes..file", and a
    // path that ends in a slash has no name and becomes "undefined". A name that already has the
    // markers gets a second set in front.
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

TEST(ProcessedName, ReadersTakeBackWhatTheBuilderWrote) {
    for (const std::string device : {"Canon-Canon EOS R5-0123", "17", ""}) {
        const std::string name = processed_file_name(device, 1700000000000, "/in/clip.one.mp4");
        // Only the last extension is removed, so the stem still ends in "clip.one".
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
    // An empty device text between the two markers is a valid result and differs from nullopt,
    // which means that no device could be read.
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
    // The number runs from the marker to the next dash or the end. A leading plus is accepted, but
    // "-5" leaves nothing before the dash. The largest 64-bit value passes and one more gives
    // nullopt instead of wrapping round to 0.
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
    // The name starts after the first dash behind the time, so dashes before the marker or inside
    // the name do not cut it. Without the marker or that dash, the name comes back unchanged.
    EXPECT_EQ(original_file_name("clip-DEVICE_IDxTIMESTAMP5-a-b.mp4"), "a-b.mp4");
    EXPECT_EQ(original_file_name("plain-name.mp4"), "plain-name.mp4");
    EXPECT_EQ(original_file_name("xTIMESTAMP5.mp4"), "xTIMESTAMP5.mp4");
    EXPECT_EQ(original_file_name("DEVICE_IDxTIMESTAMP5-bad\xFF.mp4"), "bad\xEF\xBF\xBD.mp4");
}

}  // namespace
}  // namespace lumo
