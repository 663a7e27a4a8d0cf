#pragma once
// Marks like a QR code's finder patterns in a grey picture, found as the decoder finds its finder patterns:
// along the rows it reads, in the dark and light of its binarizer, and passing a test at least as loose as
// its own, so that the first look sees every mark the decoder could build a code on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qr/qr_binarized.hpp"

namespace lumo {

// The decoder also reads a copy of the picture shrunk 3-fold when its shorter side is over 500 pixels;
// the look does the same.
inline constexpr int LAYER_FACTOR = 3;
inline constexpr std::uint32_t LAYER_ABOVE_SIDE = 500;

// A finder pattern is 7 modules across.
inline constexpr double FINDER_MODULES = 7;

// The most marks the look takes from one picture: a 1080-wide frame tiled with the smallest look-alikes
// holds a few thousand.
inline constexpr std::size_t MOST_MARKS = 8000;

// A finder-pattern-like mark: its centre and the size of its modules.
struct Mark {
    double x = 0;
    double y = 0;
    double module = 0;      // the mean of its crossings along the rows and columns
    double module_max = 0;  // the widest of them
    // Whether it passed the look's own tests; a mark that passed only the decoder's looser ones (cut by the
    // picture's edge, a stray pixel on a slanted line, a centre too small to be solid) makes the look unsure.
    bool sure = true;
};

// Every mark of the picture, appended to `marks` until they number MOST_MARKS: its centre and modules
// measured in pixels `scale` times the picture's (those of the picture a shrunk copy was made from).
void find_marks(const Grey& grey, double scale, std::vector<Mark>& marks);

// The picture shrunk as the decoder shrinks it: each pixel the rounded mean of a 3 x 3 square. The
// thread keeps the memory for its next picture.
const std::vector<std::uint8_t>& shrunk(const Grey& grey, int width, int height);

}  // namespace lumo
