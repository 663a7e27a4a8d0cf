// Phones showing small codes in dark scenes full of small bright points, as a camera's H.264 video brings
// them to the search: the search reads every code that the whole-frame decoder reads there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qr/qr_codes.hpp"
#include "qr/qr_first_look.hpp"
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
class QrDarkSpeckledScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::FrameRecipe recipe{"glitter",
                                 1920,
                                 1080,
                                 test::Background::White,
                                 {{SHOWN, 650.664, 143.029, 5.16967, 1.78034, 0, 40, 155, 54.7361, 5.21052}}};
        recipe.camera.noise = 1;
        recipe.dark = test::DarkScene{test::NightScene::Glitter, 18054658871837205029ull, CAMERA_SCALE};
        // Filmed before a frame of a night sky with a smaller code, as the camera's clip went on.
        test::FrameRecipe after{
            "night sky",
            1920,
            1080,
            test::Background::White,
            {{"3947072265967-897", 491.145, 248.467, 3.49468, -9.92281, 0, 50, 251, -34.733, 3.36666}}};
        after.dark = test::DarkScene{test::NightScene::Sky, 8471721878917052562ull, CAMERA_SCALE};
        const test::TempDir work("lumo-qr-dark-");
        // At a camera's quality: the marks' rings smear, the code stays readable.
        auto filmed =
            test::filmed_frames({test::draw_frame(recipe), test::draw_frame(after)}, work.path(), 16);
        ASSERT_EQ(filmed.size(), 2u);
        frame_ = new test::GreyFrame(std::move(filmed.front()));
    }
    static void TearDownTestSuite() {
        delete frame_;
        frame_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(frame_, nullptr);
        ASSERT_EQ(frame_->width, 1080u);
        ASSERT_EQ(test::whole_frame_qr_texts(*frame_), std::vector<std::string>{SHOWN});
    }

    static constexpr const char* SHOWN =
        "C,\xC3\x9Cnder Br\xC3\xBC"
        "cke,S,Ana,C,7334";
    static inline test::GreyFrame* frame_ = nullptr;
};

TEST_F(QrDarkSpeckledScene, TheSearchReadsTheSmallCodeThroughH264) {
    EXPECT_EQ(decode_qr_texts(frame_->pixels, frame_->width, frame_->height),
              std::vector<std::string>{SHOWN});
}

// The code lies at 328..405, 58..101 of the frame. The decoder alone misses it in each of these parts but
// the last two, though each holds it with 16 pixels or more to spare: where their edges fall, its rows and
// its blocks fall otherwise than in the whole frame, and the dark scene's blocks take other thresholds.
TEST_F(QrDarkSpeckledScene, APartHoldingTheCodeReadsItAsTheWholeFrameDoes) {
    const std::vector<PictureRegion> parts = {
        {280, 17, 216, 216}, {233, 19, 216, 216}, {241, 3, 216, 216}, {224, 1, 200, 200},
        {297, 27, 216, 176}, {305, 19, 144, 104}, {304, 9, 120, 120}, {184, 33, 240, 240},
        {240, 0, 239, 150},  {0, 0, 1080, 608},
    };
    for (const PictureRegion& part : parts) {
        SCOPED_TRACE(testing::Message()
                     << part.left << "," << part.top << " " << part.width << "x" << part.height);
        EXPECT_EQ(decode_qr_texts_in_part(frame_->pixels, frame_->width, frame_->height, part),
                  std::vector<std::string>{SHOWN});
    }
    // A part the code does not lie in reads nothing of it.
    EXPECT_TRUE(
        decode_qr_texts_in_part(frame_->pixels, frame_->width, frame_->height, {600, 300, 240, 240}).empty());
}

}  // namespace
}  // namespace lumo
