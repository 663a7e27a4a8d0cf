// A part of a picture read as the whole picture is read, on pictures that the decoder reads at one, two or
// three sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "qr/qr_binarized.hpp"
#include "qr/qr_codes.hpp"
#include "qr/qr_first_look.hpp"
#include "support/qr_frame_set.hpp"
#include "support/qr_frames.hpp"

namespace lumo {
namespace {

const test::FrameRecipe& recipe_named(const std::string& name) {
    static const std::vector<test::FrameRecipe> set = test::qr_frame_set();
    const auto found =
        std::find_if(set.begin(), set.end(), [&](const auto& recipe) { return recipe.name == name; });
    if (found == set.end()) throw std::runtime_error("no frame named " + name);
    return *found;
}

// Each code of the frame that the whole-frame read reads is read in a part around it with ten modules to
// spare, and the whole frame as a part gives what the whole-frame read gives.
TEST(QrPartRead, APartAroundACodeReadsItAsTheWholeFrameDoesAtEverySizeOfTheDecodersPyramid) {
    for (const char* name : {"portrait 1080x1920, module 5 px turned 15 deg, photo",
                             "still 1024x683, module 3 px, photo", "module 2 px, texture"}) {
        SCOPED_TRACE(name);
        const test::FrameRecipe& recipe = recipe_named(name);
        const test::GreyFrame frame = test::draw_frame(recipe);
        const std::vector<std::string> whole = test::whole_frame_qr_texts(frame);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(decode_qr_texts_in_part(frame.pixels, frame.width, frame.height,
                                          PictureRegion{0, 0, frame.width, frame.height}),
                  whole);
        for (const test::FilmedQr& code : recipe.codes) {
            // A code of up to 41 modules, turned, within 31 modules of its centre, and ten more.
            const double reach = 41 * code.module_px;
            const auto left = static_cast<std::uint32_t>(std::max(0.0, code.centre_x - reach));
            const auto top = static_cast<std::uint32_t>(std::max(0.0, code.centre_y - reach));
            const PictureRegion part{left, top, static_cast<std::uint32_t>(2 * reach),
                                     static_cast<std::uint32_t>(2 * reach)};
            if (std::find(whole.begin(), whole.end(), code.content) == whole.end()) continue;
            const auto texts = decode_qr_texts_in_part(frame.pixels, frame.width, frame.height, part);
            EXPECT_NE(std::find(texts.begin(), texts.end(), code.content), texts.end()) << code.content;
        }
    }
}

// A part's pixels are decided by the thresholds of the whole picture, whose blocks below and to the right
// of the part are left out only where they decide none of its pixels: on a picture whose last blocks are
// moved back to end at its edges, parts at its edges and corners, strips too thin for a block, and the
// whole picture.
TEST(QrPartRead, APartIsDecidedDarkAndLightAsTheWholePictureDecidesIt) {
    const test::GreyFrame frame = test::qr_frame(
        1080, 608, {{"5,1700000000123,sceneName,Kitchen", 420, 150, 3}}, test::Background::Texture);
    const Grey grey{frame.pixels.data(), 1077, 601, frame.width};
    const Binarized whole(grey);
    const std::vector<PictureRegion> parts = {
        {0, 0, 1077, 601}, {182, 10, 578, 3}, {1072, 596, 5, 5},  {0, 590, 1077, 11},   {1060, 0, 17, 601},
        {3, 5, 1, 1},      {400, 100, 48, 2}, {401, 131, 97, 93}, {950, 480, 127, 121}, {16, 24, 40, 40},
    };
    std::vector<std::uint8_t> decided;
    for (const PictureRegion& part : parts) {
        SCOPED_TRACE(testing::Message()
                     << part.left << "," << part.top << " " << part.width << "x" << part.height);
        binarize_part(grey, static_cast<int>(part.left), static_cast<int>(part.top),
                      static_cast<int>(part.width), static_cast<int>(part.height), decided);
        int otherwise = 0;
        for (std::uint32_t y = 0; y < part.height; ++y)
            for (std::uint32_t x = 0; x < part.width; ++x)
                otherwise += (decided[std::size_t{y} * part.width + x] == 0) !=
                             whole.dark(static_cast<int>(part.left + x), static_cast<int>(part.top + y));
        EXPECT_EQ(otherwise, 0);
    }
}

}  // namespace
}  // namespace lumo
