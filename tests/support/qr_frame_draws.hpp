#pragma once
// Frames drawn at random from a seed, for judging the QR search against the whole-frame read on frames
// nothing was tuned on. The same seed draws the same frames.
#include <cstdint>
#include <random>
#include <string_view>

#include "support/qr_frame_set.hpp"

namespace lumo::test {

using FrameRandom = std::mt19937_64;

enum class FrameKind {
    // Codes of every size, turned, leaning, faint or not, over plain, textured and photo-like scenes and
    // walls of finder-like squares, through blur, grain, compression and glare: a camera's frames.
    Camera,
    // Codes on a screen washed out by glare or the room's light (dark modules at 30 to 50 % of the lit
    // ones), small, and blurred by about a module.
    Washed,
    // Glass facades seen at an angle: hundreds of small nested-rectangle windows in perspective, a few
    // larger finder-like squares, and at most one tiny code.
    Walls,
    // Phones showing small codes (1.5 to 3 pixels a module in a 1080-wide frame), leaning or turned, held
    // against a dark scene full of small bright points: night skies, city lights, glints on water, LED
    // walls, glitter.
    Night,
};

// The kind named "camera", "washed", "walls" or "night"; false for any other name.
bool frame_kind_named(std::string_view name, FrameKind& kind);

struct DrawnRecipe {
    FrameRecipe recipe;
    int edge_codes = 0;  // codes placed with their finders at or past the frame's edge
};

// The next frame of the kind from `random`, `index` naming it.
DrawnRecipe random_frame(FrameKind kind, FrameRandom& random, int index, std::uint32_t width,
                         std::uint32_t height);

}  // namespace lumo::test
