#pragma once
// How much work zxing-cpp's own search for codes does on a picture, counted rather than timed, so that the
// QR search can tell beforehand whether its own way through a busy picture costs less than the decoder's.
#include <cstdint>
#include <vector>

#include "qr/qr_binarized.hpp"

namespace lumo {

// A finder pattern as the decoder finds it: its centre, and its size in pixels.
struct DecoderPattern {
    double x = 0;
    double y = 0;
    int size = 0;
};

// The finder patterns the decoder finds at full size, along the rows of its binarized picture.
std::vector<DecoderPattern> decoder_patterns(const Grey& grey);

// The sets of three finder patterns of these sizes that the decoder weighs: it tries every three of them
// whose sizes are within a factor of two of each other. On a wall of look-alikes this part of its work grows
// with the cube of the patterns and outweighs the rest of its read many times.
std::uint64_t decoder_pairings(std::vector<int> sizes);

// Those of the patterns it finds in the picture.
std::uint64_t decoder_pairings(const Grey& grey);

}  // namespace lumo
