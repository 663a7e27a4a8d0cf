#pragma once
// Resampling of 8-bit RGBA pictures with a separable Lanczos filter of radius 3.
#include <cstdint>
#include <vector>

namespace lumo {

// Pixels row by row, top row first, 4 bytes a pixel (red, green, blue, alpha).
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;
};

// Resizes `source` to exactly `width` × `height`. When shrinking, the filter's support widens with the
// reduction factor, so every source pixel contributes and fine detail averages out instead of aliasing.
// The weights of each output pixel sum to one, so a flat colour stays exactly that colour.
// An empty source or an empty target yields an empty picture of the asked size.
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace lumo
