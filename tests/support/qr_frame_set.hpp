#pragma once
// A labelled set of camera-like frames for judging a QR search: codes from the smallest module a
// 1080-wide frame can show to large ones, turned, tilted, blurred and faint, over plain, textured and
// photo-like backgrounds, and frames that hold none. Drawn at test time from qrencode's modules.
#include <cstdint>
#include <string>
#include <vector>

#include "support/qr_frames.hpp"

namespace lumo::test {

// One code as a camera sees it: its centre in the frame, the side of one module in pixels, the turn
// in degrees, and the tilt (the share by which its top edge is shorter than its bottom edge, as when
// the screen leans back). Dark and light are the grey levels of its modules.
struct FilmedQr {
    std::string content;
    double centre_x = 0;
    double centre_y = 0;
    double module_px = 4;
    double turn_deg = 0;
    double tilt = 0;
    std::uint8_t dark = 0;
    std::uint8_t light = 255;
};

struct FrameRecipe {
    std::string name;
    std::uint32_t width = 1080;
    std::uint32_t height = 608;
    Background background = Background::Texture;
    std::vector<FilmedQr> codes;
    int blur_px = 0;  // radius of the lens blur, applied to the whole picture
};

// The frame drawn: each code antialiased over the background, then the blur.
GreyFrame draw_frame(const FrameRecipe& recipe);

// The labelled set; each recipe's codes are what a perfect search would find in it.
std::vector<FrameRecipe> qr_frame_set();

}  // namespace lumo::test
