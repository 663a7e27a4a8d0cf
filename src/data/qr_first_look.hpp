#pragma once
// A cheap first look at a grey picture for where QR codes can be: the places that show three
// finder-pattern-like marks that could be the corners of one code. The full decoder then reads only
// that part of the picture, or nothing when there is no such place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lumo {

// A rectangle of a picture, in pixels.
struct PictureRegion {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureRegion&, const PictureRegion&) = default;
};

// Edges of regions fall on multiples of this many pixels, so that the decoder's 8-pixel binarizer
// blocks and its 3-fold downscaled pass see the region's pixels exactly as they see the whole picture.
inline constexpr std::uint32_t REGION_GRID = 24;

// Where the decoder is to read, and how many codes the look expects there.
struct CodeRegion {
    PictureRegion region;
    // How many sets of three marks in the region could each be the corners of one code; none when the
    // look cannot judge the picture (too small, too busy, or the codes cover most of it) and it is read
    // whole.
    std::optional<std::size_t> mark_sets;
    friend bool operator==(const CodeRegion&, const CodeRegion&) = default;
};

// The smallest region holding every code whose three finder patterns the look sees, with room for
// the code's far corner, its quiet zone and the binarizer's neighbourhood; none when no three marks
// could belong to one code. `picture` holds at least width x height bytes, row by row.
std::optional<CodeRegion> qr_code_region(std::span<const std::uint8_t> picture, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace lumo
