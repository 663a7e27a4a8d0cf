// The QR search judged on a labelled set of camera-like frames: every code it reports is one that is
// in the frame, and it finds every code that the plain full-frame search finds on the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "qr/qr_codes.hpp"
#include "qr/qr_decoder_work.hpp"
#include "qr/qr_first_look.hpp"
#include "support/qr_frame_draws.hpp"
#include "support/qr_frame_set.hpp"

namespace lumo {
namespace {

// How many codes of each frame the plain full-frame search of the detector (QR only, trying hard, with
// its own downscaled pass) found: the least a faster search must find.
const std::map<std::string, std::size_t> FLOOR = {
    {"module 1 px, texture", 0},
    {"module 1.5 px, texture", 0},
    {"module 2 px, texture", 1},
    {"module 2.5 px, texture", 1},
    {"module 3 px, texture", 1},
    {"module 4 px, texture", 1},
    {"module 6 px, texture", 1},
    {"module 10 px, texture", 1},
    {"module 16 px, texture", 1},
    {"module 1 px, white", 0},
    {"module 1.25 px, white", 0},
    {"module 1.5 px, white", 1},
    {"module 2 px, long payload, photo", 1},
    {"module 3 px, long payload, photo", 1},
    {"turned 10 deg, module 4 px, texture", 1},
    {"turned 10 deg, module 2.5 px, photo", 1},
    {"turned 22.5 deg, module 4 px, texture", 1},
    {"turned 22.5 deg, module 2.5 px, photo", 1},
    {"turned 30 deg, module 4 px, texture", 1},
    {"turned 30 deg, module 2.5 px, photo", 0},
    {"turned 45 deg, module 4 px, texture", 1},
    {"turned 45 deg, module 2.5 px, photo", 0},
    {"tilted 0.2, module 5 px, texture", 1},
    {"tilted 0.4, module 5 px, photo", 1},
    {"tilted 0.3 turned 30 deg, module 4 px, photo", 1},
    {"tilted 0.25 turned 45 deg, module 2.5 px, texture", 1},
    {"blur 1, module 4 px, texture", 1},
    {"blur 1, module 8 px, photo", 1},
    {"blur 2, module 4 px, texture", 0},
    {"blur 2, module 8 px, photo", 1},
    {"blur 3, module 4 px, texture", 0},
    {"blur 3, module 8 px, photo", 1},
    {"blur 1, module 2 px, photo", 0},
    {"contrast 100/150, module 4 px, texture", 1},
    {"contrast 110/140, module 6 px, photo", 0},
    {"contrast 90/130 turned 20 deg, module 3 px, photo", 1},
    {"contrast 120/135, module 5 px, photo", 0},
    {"contrast 100/150 blur 2, module 5 px, texture", 0},
    {"contrast 90/160 blur 5, module 20 px, photo", 1},
    {"contrast 110/150 blur 8 turned 10 deg, module 16 px, texture", 0},
    {"two clock codes, module 3 and 5 px, texture", 2},
    {"clock code and payload, photo", 2},
    {"three codes of three sizes, photo", 3},
    {"code whose quiet zone the frame edge cuts, and another, texture", 2},
    {"portrait 1080x1920, module 5 px turned 15 deg, photo", 1},
    {"still 1024x683, module 3 px, photo", 1},
    {"no code, texture", 0},
    {"no code, photo", 0},
    {"no code, white", 0},
    {"no code, blurred photo", 0},
};

// Whether this build counts the decoder's work, without which a busy picture is read whole.
bool decoder_work_counted() {
    const std::vector<std::uint8_t> blank(64 * 64, 255);
    return decoder_pairings(Grey{blank.data(), 64, 64, 64}).has_value();
}

// Every code that the decoder reads on the whole frame is read, on every frame of the set, and no text
// that the frame does not show.
TEST(QrSearch, ReadsEveryCodeTheWholeFrameDecoderReadsAndNeverAWrongText) {
    const auto recipes = test::qr_frame_set();
    std::size_t expected_total = 0, found_total = 0, reference_total = 0;
    std::string table = "found / reference / expected  frame\n";
    for (const auto& recipe : recipes) {
        const auto frame = test::draw_frame(recipe);
        const auto texts = decode_qr_texts(frame.pixels, frame.width, frame.height);
        const auto reference = test::whole_frame_qr_texts(frame);
        std::vector<std::string> expected;
        for (const auto& code : recipe.codes) expected.push_back(code.content);

        std::size_t found = 0;
        for (const auto& text : texts) {
            const bool known = std::find(expected.begin(), expected.end(), text) != expected.end();
            EXPECT_TRUE(known) << recipe.name << ": a text that no code of the frame carries: " << text;
            found += known;
        }
        EXPECT_LE(texts.size(), expected.size()) << recipe.name << ": a code reported twice";
        for (const auto& text : reference) {
            EXPECT_TRUE(std::find(texts.begin(), texts.end(), text) != texts.end())
                << recipe.name << ": the whole-frame decoder reads " << text << ", the search does not";
        }
        // The frames of the set from before the whole-frame reference was asked still hold their floor.
        if (const auto floor = FLOOR.find(recipe.name); floor != FLOOR.end()) {
            EXPECT_GE(found, floor->second) << recipe.name;
        }
        expected_total += expected.size();
        found_total += found;
        reference_total += reference.size();
        char line[200];
        std::snprintf(line, sizeof line, "%5zu / %zu / %zu  %s\n", found, reference.size(), expected.size(),
                      recipe.name.c_str());
        table += line;
    }
    std::printf("%s%zu codes found of %zu, the whole-frame decoder %zu\n", table.c_str(), found_total,
                expected_total, reference_total);
}

// A scene full of finder-like squares, where every three of them could be a code's corners: the search
// ends, reads the code shown in front of it, and makes up none.
TEST(QrSearch, AWallOfFinderLikeSquaresHidesNoCodeAndMakesNone) {
    // Without the decoder's count such a wall is read whole, which takes the decoder most of a minute for
    // each of these frames.
    if (!decoder_work_counted())
        GTEST_SKIP() << "this build counts none of the decoder's work and reads such a wall whole";
    // The frame size that videos are read at.
    for (const auto& [width, height] : {std::pair<std::uint32_t, std::uint32_t>{1080, 608}}) {
        test::FrameRecipe wall{"finder grid", width, height, test::Background::FinderGrid, {}, 0};
        const auto empty = test::draw_frame(wall);
        EXPECT_EQ(decode_qr_texts(empty.pixels, empty.width, empty.height), std::vector<std::string>{})
            << width;
        for (const double module : {2.5, 4.0, 8.0}) {
            wall.codes = {test::FilmedQr{"1700000000123-7", width * 0.4, height * 0.5, module, 10}};
            const auto shown = test::draw_frame(wall);
            EXPECT_EQ(decode_qr_texts(shown.pixels, shown.width, shown.height),
                      std::vector<std::string>{"1700000000123-7"})
                << width << " module " << module;
        }
    }
    // Codes that three look-alikes around them, or the wall beside them, kept the decoder from: a large
    // code, whose parts held hundreds of the wall's squares and took the decoder seconds each, small ones
    // seen through grain and compression, and one with a finder-like patch of its own modules between
    // two of its marks.
    struct Shown {
        test::FilmedQr code;
        test::CameraEffects camera;
    };
    const std::vector<Shown> shown_codes = {
        {{"O,56412,C,take,L,B-cam,P,Storm Drain,T,Storm Dr", 598.0, 304.0, 12.282, 88.8}, {}},
        {{"96-263", 547.6, 309.9, 4.349, 327.6}, {.glare = {}, .noise = 15, .jpeg_quality = 40}},
        {{"37643-264", 744.5, 110.3, 4.390, 136.8, 0, 7, 218}, {.glare = {}, .noise = 0, .jpeg_quality = 38}},
        {{"L,48978,C,40888,T,20424,T,Night Shoot,O,27", 626.092, 300.141, 11.0977, 308.274, 0, 4, 185,
          -4.2491, 4.45026},
         {.glare = {{465.53, 438.96, 199.65, 122}, {278.22, 250.72, 61.73, 171}},
          .noise = 19,
          .jpeg_quality = 90}},
    };
    for (const Shown& shown : shown_codes) {
        test::FrameRecipe wall{"finder grid", 1080, 608, test::Background::FinderGrid, {shown.code}};
        wall.camera = shown.camera;
        const auto frame = test::draw_frame(wall);
        EXPECT_EQ(decode_qr_texts(frame.pixels, frame.width, frame.height),
                  std::vector<std::string>{shown.code.content})
            << shown.code.content;
    }
}

// Frames of a kind drawn from a seed that nothing was tuned on, each read by the search and by the
// whole-frame decoder (from the frame `first` on): the search reads every code the decoder reads, and no
// text the frame does not show. Returns how many codes the decoder read, so that a test can tell that its
// frames are readable.
std::size_t expect_every_reference_code_read(test::FrameKind kind, std::uint64_t seed, int frames,
                                             int first = 0) {
    test::FrameRandom random(seed);
    std::size_t by_reference = 0;
    for (int n = 0; n < frames; ++n) {
        const auto made = test::random_frame(kind, random, n, 1080, 608);
        if (n < first) continue;
        const auto frame = test::draw_frame(made.recipe);
        const auto texts = decode_qr_texts(frame.pixels, frame.width, frame.height);
        const auto reference = test::whole_frame_qr_texts(frame);
        for (const auto& text : reference) {
            EXPECT_TRUE(std::find(texts.begin(), texts.end(), text) != texts.end())
                << made.recipe.name << " of seed " << seed << ": the whole-frame decoder reads " << text
                << ", the search does not";
        }
        for (const auto& text : texts) {
            EXPECT_TRUE(std::any_of(made.recipe.codes.begin(), made.recipe.codes.end(),
                                    [&](const auto& code) { return code.content == text; }))
                << made.recipe.name << " of seed " << seed << ": a text no code carries: " << text;
        }
        by_reference += reference.size();
    }
    return by_reference;
}

// A screen under glare, its dark modules at a third to a half of its lit ones, small or blurred by about a
// module, where the first look may see no mark that the decoder still reads.
TEST(QrSearch, ReadsWashedOutGlaredAndBlurredCodesWhereverTheWholeFrameDecoderDoes) {
    EXPECT_GE(expect_every_reference_code_read(test::FrameKind::Washed, 7301, 60), 12u);
}

// Phones held up in dark scenes full of small bright points (stars, city lights, glints on water, LED walls,
// glitter), their codes at 1.5 to 3 pixels a module, leaning or turned: where the look sees two of a code's
// marks but not the third, the part where that code could lie is read.
TEST(QrSearch, ReadsSmallCodesInDarkSpeckledScenesWhereverTheWholeFrameDecoderDoes) {
    EXPECT_GE(expect_every_reference_code_read(test::FrameKind::Night, 5150, 80), 20u);
}

// A glass facade at an angle, hundreds of windows like finder patterns, with a few larger squares and at
// most a tiny code: the search reads what the whole-frame decoder reads. Two codes of about 2 px a module
// over windows of their size were lost when the windows were paired and read in parts: the last frame of
// the first seed, with some 600 marks, and that of the second, with 1250 marks (the windows' sets next to
// each other crowded its set out of those read).
TEST(QrSearch, AWallOfWindowsInPerspectiveGivesTheWholeFrameDecodersCodes) {
    EXPECT_GE(expect_every_reference_code_read(test::FrameKind::Walls, 812, 17), 1u);
    EXPECT_EQ(expect_every_reference_code_read(test::FrameKind::Walls, 606, 29, 28), 1u);
}

// A wall with marks enough to be read in parts is read so only where the decoder would pair its finder
// patterns by the million: on a wall of windows that its own finder test mostly turns down (a tenth of the
// look's 1,095 marks), reading the whole picture costs it less than the look's pairing would.
TEST(QrCodeRegion, AWallIsReadInPartsOnlyWhereTheDecoderWouldPairItsMarksByTheMillion) {
    test::FrameRandom random(832);
    for (int n = 0; n < 23; ++n) test::random_frame(test::FrameKind::Walls, random, n, 1080, 608);
    const auto windows =
        test::draw_frame(test::random_frame(test::FrameKind::Walls, random, 23, 1080, 608).recipe);
    const auto look = qr_code_region(windows.pixels, windows.width, windows.height);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->region, (PictureRegion{0, 0, 1080, 608}));
    EXPECT_FALSE(look->mark_sets);
    EXPECT_TRUE(look->busy_parts.empty());

    test::FrameRecipe grid{"finder grid",
                           1080,
                           608,
                           test::Background::FinderGrid,
                           {test::FilmedQr{"1700000000123-7", 432, 304, 4.0, 10}}};
    const auto shown = test::draw_frame(grid);
    const auto parts = qr_code_region(shown.pixels, shown.width, shown.height);
    ASSERT_TRUE(parts);
    // Without the decoder's count, every busy picture is read whole.
    EXPECT_EQ(parts->busy_parts.empty(), !decoder_work_counted());
}

TEST(QrCodeRegion, CoversEachCodeOnGridEdgesAndIsNoneWithoutThreeMarks) {
    // No marks at all, or marks too few or too far apart for one code: nothing to decode.
    for (const auto background : {test::Background::Photo, test::Background::White}) {
        const auto empty = test::qr_frame(1080, 608, {}, background);
        EXPECT_EQ(qr_code_region(empty.pixels, empty.width, empty.height), std::nullopt);
    }
    // A texture of pixel-sized grain holds dozens of marks that the decoder's own test takes: the look
    // cannot rule out a code among them, and has the whole frame read, which finds none.
    const auto grain = test::qr_frame(1080, 608, {}, test::Background::Texture);
    const auto grain_look = qr_code_region(grain.pixels, grain.width, grain.height);
    if (grain_look) {
        EXPECT_EQ(grain_look->mark_sets, std::nullopt);
    }
    EXPECT_EQ(decode_qr_texts(grain.pixels, grain.width, grain.height), std::vector<std::string>{});

    // One code: the region holds all of it, starts on the grid the decoder's blocks use, and is a small
    // part of the frame.
    const auto one = test::qr_frame(1080, 608, {{"1700000000123-7", 600, 200, 5}}, test::Background::Photo);
    const auto side = test::placed_side(test::encode_qr("1700000000123-7"), 5);
    const auto look = qr_code_region(one.pixels, one.width, one.height);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->mark_sets, 1u);
    const auto region = look->region;
    EXPECT_EQ(region.left % REGION_GRID, 0u);
    EXPECT_EQ(region.top % REGION_GRID, 0u);
    // The quiet zone is 4 modules wide; the code itself must be inside.
    EXPECT_LE(region.left, 600u + 4 * 5);
    EXPECT_LE(region.top, 200u + 4 * 5);
    EXPECT_GE(region.left + region.width, 600u + side - 4 * 5);
    EXPECT_GE(region.top + region.height, 200u + side - 4 * 5);
    EXPECT_LT(std::uint64_t{region.width} * region.height, std::uint64_t{one.width} * one.height / 4);

    // A picture too small for the decoder's block binarizer is read whole.
    const auto small = test::qr_frame(36, 36, {});
    EXPECT_EQ(qr_code_region(small.pixels, 36, 36),
              (CodeRegion{PictureRegion{0, 0, 36, 36}, std::nullopt, {}, {}}));
}

// A lone finder pattern with a light module around it, as a window or a tiled wall may show one.
void draw_look_alike(test::GreyFrame& frame, std::uint32_t left, std::uint32_t top, std::uint32_t module_px) {
    for (std::uint32_t my = 0; my < 9; ++my) {
        for (std::uint32_t mx = 0; mx < 9; ++mx) {
            const int x = static_cast<int>(mx) - 1, y = static_cast<int>(my) - 1;  // -1 and 7: the light border
            const bool ring = x >= 0 && x <= 6 && y >= 0 && y <= 6 && (x == 0 || x == 6 || y == 0 || y == 6);
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            for (std::uint32_t py = 0; py < module_px; ++py)
                for (std::uint32_t px = 0; px < module_px; ++px)
                    frame.pixels[(top + my * module_px + py) * frame.width + left + mx * module_px + px] =
                        ring || centre ? 0 : 255;
        }
    }
}

TEST(QrCodeRegion, ALookAlikeFarFromACodeDoesNotWidenItsRegion) {
    auto frame = test::qr_frame(1080, 608, {{"1700000000123-7", 240, 120, 6}}, test::Background::Photo);
    const auto side = test::placed_side(test::encode_qr("1700000000123-7"), 6);
    draw_look_alike(frame, 880, 430, 5);
    const auto look = qr_code_region(frame.pixels, frame.width, frame.height);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->mark_sets, 1u);
    EXPECT_LE(look->region.left + look->region.width, 240u + side + 48);
    EXPECT_LE(look->region.top + look->region.height, 120u + side + 48);
    EXPECT_EQ(decode_qr_texts(frame.pixels, frame.width, frame.height), std::vector<std::string>{"1700000000123-7"});
}

}  // namespace
}  // namespace lumo
