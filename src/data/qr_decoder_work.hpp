#pragma once
// How much work zxing-cpp's own search for codes does on a picture, counted rather than timed, so that the
// QR search can tell beforehand whether its own way through a busy picture costs less than the decoder's.
#include <cstdint>

#include "data/qr_binarized.hpp"

namespace lumo {

// The sets of three finder patterns the decoder weighs at full size: it finds its finder patterns along
// the rows of its binarized picture, then tries every three of them whose sizes are within a factor of two
// of each other. On a wall of look-alikes this part of its work grows with the cube of the patterns and
// outweighs the rest of its read many times.
std::uint64_t decoder_pairings(const Grey& grey);

}  // namespace lumo
