// A part of a picture read as the whole picture is read, on pictures that the decoder reads at one, two or
// three sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "qr/qr_codes.hpp"
#include "qr/qr_first_look.hpp"
#include "support/qr_frame_set.hpp"

namespace lumo {
namespace {

const test::FrameRecipe& recipe_named(const std::string& name) {
    static const std::vector<test::FrameRecipe> set = test::qr_frame_set();
    const auto found =
        std::find_if(set.begin(), set.end(), [&](const auto& recipe) { return recipe.name == name; });
    if (found == set.end()) throw std::runtime_error("no frame named " + name);
    return *found;
}

// Each code of the frame, in a part around it with ten modules to spare, and the whole frame as a part,
// give what the whole-frame read gives.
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
            const bool read_whole = std::find(whole.begin(), whole.end(), code.content) != whole.end();
            const auto texts = decode_qr_texts_in_part(frame.pixels, frame.width, frame.height, part);
            EXPECT_EQ(std::find(texts.begin(), texts.end(), code.content) != texts.end(), read_whole)
                << code.content;
        }
    }
}

}  // namespace
}  // namespace lumo
