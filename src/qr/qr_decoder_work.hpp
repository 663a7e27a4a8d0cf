#pragma once
// How much work zxing-cpp's own search for codes does on a picture, counted rather than timed, so that the
// QR search can tell beforehand whether its own way through a busy picture costs less than the decoder's.
// The count rests on the decoder's finder search, which no installed header declares: a build where the
// configure step did not find it as called (or where LUMO_QR_FINDER_COUNT is off) counts nothing, and a
// busy picture is then read whole, which loses no code, only time.
#include <cstdint>
#include <optional>
#include <vector>

#include "qr/qr_binarized.hpp"

namespace lumo {

// A finder pattern as the decoder finds it: its centre, and its size in pixels.
struct DecoderPattern {
    double x = 0;
    double y = 0;
    int size = 0;
};

// The finder patterns the decoder finds at full size, along the rows of its binarized picture; none when
// this build has no finder search to ask, or when the search failed.
std::optional<std::vector<DecoderPattern>> decoder_patterns(const Grey& grey);

// The sets of three finder patterns of these sizes that the decoder weighs: it tries every three of them
// whose sizes are within a factor of two of each other. On a wall of look-alikes this part of its work grows
// with the cube of the patterns and outweighs the rest of its read many times.
std::uint64_t decoder_pairings(std::vector<int> sizes);

// Those of the patterns it finds in the picture; none when decoder_patterns has none.
std::optional<std::uint64_t> decoder_pairings(const Grey& grey);

}  // namespace lumo
