// Phones showing small codes in dark scenes full of small bright points, as a camera's H.264 video brings
// them to the search: the search reads every code that the whole-frame decoder reads there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qr/qr_codes.hpp"
#include "support/filmed_frames.hpp"
#include "support/qr_frame_draws.hpp"
#include "support/qr_frame_set.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

constexpr double CAMERA_SCALE = 1920.0 / 1080.0;

// A code of about 2.9 pixels a module once scaled to the program's frame, leaning back by 55 degrees (its
// far mark's modules shrink to 1.6 pixels across), before glitter. Through compression the look's own
// tests and its crossings of the decoder's saw two of its marks, and the decoder three.
TEST(QrSearch, ReadsASmallCodeInADarkSpeckledSceneThroughH264) {
    const std::string shown =
        "C,\xC3\x9Cnder Br\xC3\xBC"
        "cke,S,Ana,C,7334";
    test::FrameRecipe recipe{"glitter",
                             1920,
                             1080,
                             test::Background::White,
                             {{shown, 650.664, 143.029, 5.16967, 1.78034, 0, 40, 155, 54.7361, 5.21052}}};
    recipe.camera.noise = 1;
    recipe.dark = test::DarkScene{test::NightScene::Glitter, 18054658871837205029ull, 1920.0 / 1080.0};
    // Filmed before a frame of a night sky with a smaller code, as the camera's clip went on.
    test::FrameRecipe after{
        "night sky",
        1920,
        1080,
        test::Background::White,
        {{"3947072265967-897", 491.145, 248.467, 3.49468, -9.92281, 0, 50, 251, -34.733, 3.36666}}};
    after.dark = test::DarkScene{test::NightScene::Sky, 8471721878917052562ull, 1920.0 / 1080.0};
    const test::TempDir work("lumo-qr-dark-");
    // At a camera's quality: the marks' rings smear, the code stays readable.
    const auto filmed =
        test::filmed_frames({test::draw_frame(recipe), test::draw_frame(after)}, work.path(), 16);
    ASSERT_EQ(filmed.size(), 2u);
    const auto& frame = filmed.front();
    ASSERT_EQ(frame.width, 1080u);
    ASSERT_EQ(test::whole_frame_qr_texts(frame), std::vector<std::string>{shown});
    EXPECT_EQ(decode_qr_texts(frame.pixels, frame.width, frame.height), std::vector<std::string>{shown});
}

}  // namespace
}  // namespace lumo
