#pragma once
// A cheap first look at a grey picture for where QR codes can be: the places that show three
// finder-pattern-like marks that could be the corners of one code. The full decoder then reads only
// that part of the picture, or nothing when there is no such place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// A spot of a picture, in pixels.
struct PicturePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const PicturePoint&, const PicturePoint&) = default;
};

// A part of a busy picture to read: the region around one set of three marks, and the squares of the marks
// in it that lie outside the code those three would be the corners of. A code hides the scene behind it:
// those marks are the scene's, and the decoder is spared them (see decode_qr_texts).
struct BusyPart {
    PictureRegion region;
    PicturePoint middle;  // of the three marks
    std::array<PicturePoint, 3> marks;
    std::vector<PictureRegion> hidden;
    friend bool operator==(const BusyPart&, const BusyPart&) = default;
};

// Where the decoder is to read, and what the look expects it to find there.
struct CodeRegion {
    PictureRegion region;
    // How many sets of three marks in the region could each be the corners of one code (0 where the look
    // saw only two marks of a code, and the region is where its third could lie); none when the
    // look is unsure and the picture is read whole: when it cannot judge the picture (too small), when
    // the codes cover most of it, or when a set of marks could belong to a code that its region might cut
    // (a mark that only the decoder's looser test takes, as at the picture's edge; a steep tilt, where
    // the corner mark is not plain; strong perspective, where the far corner outgrows the marks).
    std::optional<std::size_t> mark_sets;
    // The middle of each set's three marks: a set in whose code the region read finds no code makes the
    // decoder read the whole picture after all.
    std::vector<PicturePoint> set_middles;
    // In a picture with too many marks to read it whole (a tiled wall, a window grid), the decoder's own
    // search would try every three of them: the small regions around the sets that could be a code, at
    // most MOST_BUSY_PARTS, are read one by one instead, smallest first, and `region` is not read. A part
    // whose set has a mark in a code already read is that code's and is passed over.
    std::vector<BusyPart> busy_parts;
    friend bool operator==(const CodeRegion&, const CodeRegion&) = default;
};

// The decoder's search for sets of three marks grows with the cube of the marks it takes: a wall of 1700
// finder-like squares takes it seconds. A picture with at least LEAST_SURE_MARKS_READ_IN_PARTS marks that
// pass the look's own strict test (a wall of look-alikes passes it, the grain of a textured scene seldom
// does), at least LEAST_SURE_SHARE_READ_IN_PARTS of all its marks, is read in parts. With fewer, the
// decoder's own finder test turns down enough of them (windows whose frames run into each other, soft or
// oblong ones) that reading the whole picture mostly costs less than the look's pairing and the parts'
// reads, 100 to 400 ms on a wall of windows; where the marks are fewer still, always. Even past both, the
// picture is read in parts only when the decoder's own pairings of its finder patterns, counted beforehand,
// would cost it many times what the look's pairing and the parts' reads cost.
inline constexpr std::size_t LEAST_SURE_MARKS_READ_IN_PARTS = 800;
inline constexpr double LEAST_SURE_SHARE_READ_IN_PARTS = 0.5;
// The most marks the look pairs up itself, every three of them; with more (but not so many that the
// picture is read in parts) the picture is read whole.
inline constexpr std::size_t MOST_MARKS_JUDGED = 120;
// The most parts read of a busy picture, the sets of the surest and best-shaped marks first. In a busy
// scene only sets of marks with no other mark of their size or larger inside their code are kept: a wall
// of look-alikes has such sets only where a code in front of it hides the fourth corner of three
// look-alikes, a few dozen around a code at most. Sets of marks unlike most of the scene's come first.
inline constexpr std::size_t MOST_BUSY_PARTS = 64;

// The smallest region holding every code whose three finder patterns the look sees, with room for
// the code's far corner, its quiet zone and the binarizer's neighbourhood; none when no three marks
// could belong to one code. `picture` holds at least width x height bytes, row by row.
std::optional<CodeRegion> qr_code_region(std::span<const std::uint8_t> picture, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace lumo
