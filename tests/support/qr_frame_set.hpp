#pragma once
// A labelled set of camera-like frames for judging a QR search: codes from the smallest module a
// 1080-wide frame can show to large ones, turned, tilted, blurred and faint, over plain, textured and
// photo-like backgrounds, and frames that hold none. Drawn at test time from qrencode's modules.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/qr_frames.hpp"

namespace lumo::test {

// One code as a camera sees it: its centre in the frame, the side of one module in pixels, the turn
// in degrees, and the tilt (the share by which its top edge is shorter than its bottom edge, as when
// the screen leans back). Dark and light are the grey levels of its modules. A screen can instead lean
// back by an angle, seen from a distance in code widths (0: from far away, without perspective); the
// module size is then the one it would have facing the camera.
struct FilmedQr {
    std::string content;
    double centre_x = 0;
    double centre_y = 0;
    double module_px = 4;
    double turn_deg = 0;
    double tilt = 0;
    std::uint8_t dark = 0;
    std::uint8_t light = 255;
    double lean_deg = 0;
    double distance = 0;
};

// A bright reflection on the lens or the screen: grey levels added around a point, fading out at the
// radius.
struct Glare {
    double x = 0;
    double y = 0;
    double radius = 0;
    int strength = 0;
};

// What the camera adds to the whole picture: the glare before the lens blur, the grain and the
// compression after it.
struct CameraEffects {
    std::vector<Glare> glare;
    int noise = 0;         // grain: each pixel moved by up to this many grey levels either way
    int jpeg_quality = 0;  // compressed and decoded again at this quality; 0 keeps the pixels
};

// A glass facade seen at an angle, drawn over the background before the codes: rows and columns of
// small windows, each a dark frame around light glass around a dark pane (nested rectangles, as a
// finder pattern is), in perspective, with a few larger finder-like squares on the wall.
struct WindowWall {
    std::uint64_t seed = 1;  // of each window's and square's own look
    double window_px = 14;   // the windows' pitch in pixels where the wall crosses the frame's centre
    double aspect = 1;       // a window's height over its width
    double yaw_deg = 50;     // the wall turned away from the camera about the vertical
    double pitch_deg = 0;    // and about the horizontal
    double roll_deg = 0;     // the camera held askew
    int squares = 4;         // the larger finder-like squares
};

// Dark scenes full of small bright points, where a code's marks are the few large shapes among thousands
// of specks: stars, a city's windows and street lights, glints on water, an LED wall's dots, glitter.
enum class NightScene { Sky, CityLights, Water, LedWall, Glitter };

struct DarkScene {
    NightScene kind = NightScene::Sky;
    std::uint64_t seed = 1;  // of each point's place, size and brightness
    double scale = 1;        // the frame's pixels per pixel of a 1080-wide frame: the points' sizes follow it
};

struct FrameRecipe {
    std::string name;
    std::uint32_t width = 1080;
    std::uint32_t height = 608;
    Background background = Background::Texture;
    std::vector<FilmedQr> codes;
    int blur_px = 0;  // radius of the lens blur, applied to the whole picture
    CameraEffects camera{};
    std::optional<WindowWall> wall{};
    std::optional<DarkScene> dark{};  // drawn over the background, before the codes
};

// The frame drawn: each code antialiased over the background, then the camera's effects.
GreyFrame draw_frame(const FrameRecipe& recipe);

// The texts that zxing-cpp reads on the whole frame with the program's settings (QR codes only, valid
// UTF-8): the reference that a faster search must match, code for code.
std::vector<std::string> whole_frame_qr_texts(const GreyFrame& frame);

// The labelled set; each recipe's codes are what a perfect search would find in it.
std::vector<FrameRecipe> qr_frame_set();

}  // namespace lumo::test
