#include "data/qr_first_look.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A function built twice, for the processors the program is built for and for those with 256-bit vector
// instructions, the right one chosen when the program loads.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMO_ALSO_FOR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LUMO_ALSO_FOR_WIDE_VECTORS
#endif

namespace lumo {

namespace {

// The decoder's binarizer: 8-pixel blocks, each thresholded at the mean of the 5 x 5 blocks around it,
// blocks of little contrast taking their neighbours' black point. The look must see the same dark and
// light pixels as the decoder, or it could miss a mark that the decoder would have found.
constexpr int BLOCK = 8;
constexpr int BLOCK_REACH = 2;
constexpr int MIN_DYNAMIC_RANGE = 24;
constexpr int SMALLEST_BINARIZED_SIDE = BLOCK * (1 + 2 * BLOCK_REACH);

// The decoder reads every third row, and also a copy of the picture shrunk 3-fold when its shorter side
// is over 500 pixels; the look does the same.
constexpr int ROW_STEP = 3;
constexpr int LAYER_FACTOR = 3;
constexpr std::uint32_t LAYER_ABOVE_SIDE = 500;

// A finder pattern crossed through its centre: dark, light, dark three times as wide, light, dark.
constexpr std::array<double, 5> FINDER_RUNS = {1, 1, 3, 1, 1};
constexpr double FINDER_MODULES = 7;
// How far each run may be off the pattern, in modules and pixels. Along the rows the decoder reads, a
// little looser than the decoder's own test (half a module and half a pixel), so that whatever it
// accepts there, the look accepts too; the crossings that confirm a mark are looser still, as the
// look's centre is found differently from the decoder's.
struct Tolerance {
    double modules;
    double pixels;
};
constexpr Tolerance ROW_TOLERANCE{0.5, 0.75};
constexpr Tolerance CROSSING_TOLERANCE{0.8, 1.0};
// The decoder reads no code whose modules are under 1.5 pixels, even on a clean background: its finder
// patterns are at least 10.5 pixels across, 4.5 of them the centre. Below that, a textured scene holds
// look-alikes on every row; the bounds keep some slack for antialiased edges.
constexpr int SMALLEST_FINDER_PIXELS = 9;
constexpr int SMALLEST_FINDER_CENTRE_PIXELS = 3;
// How far the two halves of a slanted crossing may differ: the centre is known to a pixel, and a
// tilted code's marks are a little lopsided.
constexpr double SYMMETRY_TOLERANCE_PIXELS = 1.5;
constexpr double SYMMETRY_TOLERANCE_MODULES = 0.25;
// The marks whose diagonals are tried again from the pixels around the centre: three pixels a module.
constexpr int SHIFTED_CENTRE_SMALLEST_PIXELS = 21;
// How far the crossings may reach, in widths of the row's pattern (the decoder allows 3, and 6 along
// the diagonals).
constexpr int CROSS_REACH = 7;

// Three marks of one code: sizes within this factor of each other, centres at least this many modules
// apart (a version 1 code's are 14, less when seen at a slant) and at most this many (version 40: 170
// along a side, 240 across).
constexpr double MARK_SIZE_RATIO = 3;
constexpr double MARKS_NEAREST_MODULES = 5;
constexpr double MARKS_FARTHEST_MODULES = 260;
// The corner mark's two sides run along the code's two edges, of one length in a code seen straight on
// and within this factor of each other unless it is seen at more than 70 degrees off straight: a mark of
// the scene far off from a code's two others makes one side many times the other.
constexpr double EDGES_RATIO = 3;
// Beyond the marks' centres a code reaches 3.5 modules; the rest is slack for the size estimate and a
// slanted far corner, and the binarizer's neighbourhood of two blocks. The decoder needs no quiet
// zone around a code whose three marks it has.
constexpr double MARGIN_MODULES = 4;
constexpr double MARGIN_SHARE_OF_CODE = 0.08;
constexpr double MARGIN_PIXELS = BLOCK * BLOCK_REACH;
// The most marks the look takes from one picture: a 1080-wide frame tiled with the smallest look-alikes
// holds a few thousand.
constexpr std::size_t MOST_MARKS = 8000;
// A region this large a share of the picture saves little: the picture is read whole.
constexpr double LARGEST_REGION_SHARE = 0.6;

struct Grey {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

constexpr int WORD_BITS = 64;

// Which of 64 pixels are dark, each against its own threshold (dark is at most the threshold), as the
// bits of a word, the first pixel in the lowest bit.
std::uint64_t dark_mask(const std::uint8_t* pixels, const std::uint8_t* thresholds) {
#if defined(__SSE2__)
    std::uint64_t mask = 0;
    for (int part = 0; part < WORD_BITS / 16; ++part) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part));
        const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds + 16 * part));
        const __m128i at_most = _mm_cmpeq_epi8(_mm_min_epu8(grey, limit), grey);
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(at_most))) << (16 * part);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int bit = 0; bit < WORD_BITS; ++bit) mask |= static_cast<std::uint64_t>(pixels[bit] <= thresholds[bit]) << bit;
    return mask;
#endif
}

// The sum, the least and the greatest grey level of each 8 x 8 block of a row of blocks, the last block
// moved back to end at the picture's right edge.
void block_row_stats(const Grey& grey, int top, int blocks, int* sums, int* lows, int* highs) {
    int bx = 0;
#if defined(__SSE2__)
    // Two blocks side by side at a time, each summed in one half of a vector.
    const __m128i zero = _mm_setzero_si128();
    for (const int in_place = grey.width / BLOCK; bx + 1 < in_place; bx += 2) {
        __m128i sum = zero, low = _mm_set1_epi8(static_cast<char>(0xFF)), high = zero;
        for (int y = top; y < top + BLOCK; ++y) {
            const __m128i pixels = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(grey.data + static_cast<std::size_t>(y) * grey.stride + bx * BLOCK));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(pixels, zero));
            low = _mm_min_epu8(low, pixels);
            high = _mm_max_epu8(high, pixels);
        }
        low = _mm_min_epu8(low, _mm_srli_epi64(low, 32));
        low = _mm_min_epu8(low, _mm_srli_epi64(low, 16));
        low = _mm_min_epu8(low, _mm_srli_epi64(low, 8));
        high = _mm_max_epu8(high, _mm_srli_epi64(high, 32));
        high = _mm_max_epu8(high, _mm_srli_epi64(high, 16));
        high = _mm_max_epu8(high, _mm_srli_epi64(high, 8));
        // A block's sum is at most 64 x 255, which its half's lowest 16 bits hold.
        sums[bx] = _mm_cvtsi128_si32(sum) & 0xFFFF;
        sums[bx + 1] = _mm_extract_epi16(sum, 4);
        lows[bx] = _mm_cvtsi128_si32(low) & 0xFF;
        lows[bx + 1] = _mm_extract_epi16(low, 4) & 0xFF;
        highs[bx] = _mm_cvtsi128_si32(high) & 0xFF;
        highs[bx + 1] = _mm_extract_epi16(high, 4) & 0xFF;
    }
#endif
    for (; bx < blocks; ++bx) {
        const int left = std::min(bx * BLOCK, grey.width - BLOCK);
        int sum = 0, low = 255, high = 0;
        for (int y = top; y < top + BLOCK; ++y) {
            const std::uint8_t* row = grey.data + static_cast<std::size_t>(y) * grey.stride + left;
            for (int x = 0; x < BLOCK; ++x) {
                sum += row[x];
                low = std::min<int>(low, row[x]);
                high = std::max<int>(high, row[x]);
            }
        }
        sums[bx] = sum;
        lows[bx] = low;
        highs[bx] = high;
    }
}

// Dark and light as the decoder's binarizer decides them.
class Binarized {
public:
    explicit Binarized(const Grey& grey) : grey_(grey) {
        blocks_x_ = (grey.width + BLOCK - 1) / BLOCK;
        blocks_y_ = (grey.height + BLOCK - 1) / BLOCK;
        std::vector<int> black(static_cast<std::size_t>(blocks_x_) * blocks_y_);
        const auto black_at = [&](int bx, int by) -> int& { return black[static_cast<std::size_t>(by) * blocks_x_ + bx]; };
        std::vector<int> block_sum(static_cast<std::size_t>(blocks_x_)), block_low(block_sum.size()),
            block_high(block_sum.size());
        for (int by = 0; by < blocks_y_; ++by) {
            const int top = std::min(by * BLOCK, grey.height - BLOCK);
            block_row_stats(grey, top, blocks_x_, block_sum.data(), block_low.data(), block_high.data());
            for (int bx = 0; bx < blocks_x_; ++bx) {
                const int sum = block_sum[bx], low = block_low[bx], high = block_high[bx];
                int point = sum / (BLOCK * BLOCK);
                if (high - low <= MIN_DYNAMIC_RANGE) {
                    point = low / 2;
                    if (bx > 0 && by > 0) {
                        const int neighbours =
                            (black_at(bx, by - 1) + 2 * black_at(bx - 1, by) + black_at(bx - 1, by - 1)) / 4;
                        if (low < neighbours) point = neighbours;
                    }
                }
                black_at(bx, by) = point;
            }
        }
        // Each block's threshold is the mean of the 5 x 5 black points around it (kept inside the picture):
        // summed down the columns first, then along the row.
        constexpr int SPAN = 2 * BLOCK_REACH + 1;
        std::vector<int> area_sum(black.size()), column_sum_of_span(static_cast<std::size_t>(blocks_x_));
        for (int cy = BLOCK_REACH; cy < blocks_y_ - BLOCK_REACH; ++cy) {
            std::fill(column_sum_of_span.begin(), column_sum_of_span.end(), 0);
            for (int dy = -BLOCK_REACH; dy <= BLOCK_REACH; ++dy) {
                const int* points = black.data() + static_cast<std::size_t>(cy + dy) * blocks_x_;
                for (int bx = 0; bx < blocks_x_; ++bx) column_sum_of_span[bx] += points[bx];
            }
            int* sums = area_sum.data() + static_cast<std::size_t>(cy) * blocks_x_;
            for (int cx = BLOCK_REACH; cx < blocks_x_ - BLOCK_REACH; ++cx) {
                int sum = 0;
                for (int dx = -BLOCK_REACH; dx <= BLOCK_REACH; ++dx) sum += column_sum_of_span[cx + dx];
                sums[cx] = sum;
            }
        }
        threshold_.resize(black.size());
        for (int by = 0; by < blocks_y_; ++by) {
            const int cy = std::clamp(by, BLOCK_REACH, blocks_y_ - 1 - BLOCK_REACH);
            for (int bx = 0; bx < blocks_x_; ++bx) {
                const int cx = std::clamp(bx, BLOCK_REACH, blocks_x_ - 1 - BLOCK_REACH);
                threshold_[static_cast<std::size_t>(by) * blocks_x_ + bx] =
                    area_sum[static_cast<std::size_t>(cy) * blocks_x_ + cx] / (SPAN * SPAN);
            }
        }
        // Each pixel is asked many times over by the crossings: decide them all once. The last block of a
        // row or column is moved back to end at the edge, and wins where it overlaps the one before.
        // One bit a pixel: the crossings walk columns, and a picture of bits stays in the processor's cache
        // where one of bytes would not. A picture's worth of memory, fresh from the system for every frame,
        // would cost its page faults each time: the thread keeps it for the next frame. It only grows, as
        // shrinking it for a frame's smaller layer would have it filled again for the next full-size frame.
        static thread_local std::vector<std::uint64_t> dark_bits;
        words_ = (grey.width + WORD_BITS - 1) / WORD_BITS;
        const std::size_t words = static_cast<std::size_t>(words_) * grey.height;
        if (dark_bits.size() < words) dark_bits.resize(words);
        dark_ = dark_bits.data();
        // Padded to whole words, so that the last word of a row is decided like the others; the pixels
        // past the row's end are then cleared.
        std::vector<std::uint8_t> row_threshold(static_cast<std::size_t>(words_) * WORD_BITS, 0);
        std::vector<std::uint8_t> padded_row(row_threshold.size(), 0);
        const int last_bits = grey.width - (words_ - 1) * WORD_BITS;
        const std::uint64_t last_word_mask = last_bits == WORD_BITS ? ~std::uint64_t{0} : (std::uint64_t{1} << last_bits) - 1;
        int threshold_row_of = -1;
        for (int y = 0; y < grey.height; ++y) {
            const int by = y >= grey.height - BLOCK ? blocks_y_ - 1 : y / BLOCK;
            if (by != threshold_row_of) {
                const int* thresholds = threshold_.data() + static_cast<std::size_t>(by) * blocks_x_;
                for (int bx = 0; bx < blocks_x_; ++bx) {
                    const int left = std::min(bx * BLOCK, grey.width - BLOCK);
                    std::fill_n(row_threshold.begin() + left, BLOCK, static_cast<std::uint8_t>(thresholds[bx]));
                }
                threshold_row_of = by;
            }
            const std::uint8_t* row = grey.data + static_cast<std::size_t>(y) * grey.stride;
            std::uint64_t* out = dark_ + static_cast<std::size_t>(y) * words_;
            for (int word = 0; word + 1 < words_; ++word)
                out[word] = dark_mask(row + word * WORD_BITS, row_threshold.data() + word * WORD_BITS);
            const int last = (words_ - 1) * WORD_BITS;
            std::copy_n(row + last, last_bits, padded_row.begin());
            out[words_ - 1] = dark_mask(padded_row.data(), row_threshold.data() + last) & last_word_mask;
        }
    }

    int width() const { return grey_.width; }
    int height() const { return grey_.height; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < grey_.width && y < grey_.height; }

    bool dark(int x, int y) const {
        return (dark_[static_cast<std::size_t>(y) * words_ + static_cast<unsigned>(x) / WORD_BITS] >>
                (static_cast<unsigned>(x) % WORD_BITS)) & 1;
    }
    // A row's pixels, WORD_BITS a word, the leftmost in the lowest bit; past the row's end all light.
    const std::uint64_t* row(int y) const { return dark_ + static_cast<std::size_t>(y) * words_; }
    int words() const { return words_; }

private:
    Grey grey_;
    int blocks_x_ = 0;
    int blocks_y_ = 0;
    std::vector<int> threshold_;
    int words_ = 0;
    std::uint64_t* dark_ = nullptr;  // one picture at a time per thread
};

// Whether five runs of a crossing make a finder pattern: each off the pattern by at most the crossings'
// tolerance, |run - F total / 7| <= 0.8 total / 7 + 1, here times 35 to stay in whole numbers.
bool crossing_finder_runs(const std::array<int, 5>& runs) {
    static_assert(FINDER_MODULES == 7 && CROSSING_TOLERANCE.modules == 0.8 && CROSSING_TOLERANCE.pixels == 1.0);
    int total = 0;
    for (int run : runs) total += run;
    const int allowed = 4 * total + 35;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (std::abs(35 * runs[i] - 5 * static_cast<int>(FINDER_RUNS[i]) * total) > allowed) return false;
    }
    return true;
}

// The same along the rows the decoder reads, with the rows' tolerance: |run - F total / 7| <= total / 14 +
// 0.75, times 14. It has no branch: a textured scene gives a window to test at every other run, and which
// of them pass cannot be guessed.
bool row_finder_runs(int r0, int r1, int r2, int r3, int r4, int total) {
    static_assert(FINDER_RUNS[0] == 1 && FINDER_RUNS[1] == 1 && FINDER_RUNS[2] == 3 && FINDER_RUNS[3] == 1 &&
                  FINDER_RUNS[4] == 1 && FINDER_MODULES == 7 && ROW_TOLERANCE.modules == 0.5 &&
                  ROW_TOLERANCE.pixels == 0.75);
    const int allowed = total + 10;
    const auto off = [&](int run, int share) { return std::abs(14 * run - 2 * share * total) > allowed; };
    return !(off(r0, 1) | off(r1, 1) | off(r2, 3) | off(r3, 1) | off(r4, 1));
}

// Which of a row's windows of five runs could be a finder pattern crossed along the row: window j starts
// at the dark run 2 j + 1, whose bounds begin at bounds[2 j + 1].
LUMO_ALSO_FOR_WIDE_VECTORS void test_windows(const int* bounds, std::size_t windows, std::uint8_t* fits) {
    for (std::size_t j = 0; j < windows; ++j) {
        const int* at = bounds + 2 * j + 1;
        const int r0 = at[1] - at[0], r1 = at[2] - at[1], r2 = at[3] - at[2], r3 = at[4] - at[3], r4 = at[5] - at[4];
        const int total = at[5] - at[0];
        fits[j] = static_cast<std::uint8_t>((total >= SMALLEST_FINDER_PIXELS) & (r2 >= SMALLEST_FINDER_CENTRE_PIXELS) &
                                            row_finder_runs(r0, r1, r2, r3, r4, total));
    }
}

// Half of a whole number, rounded half away from zero.
constexpr int rounded_half(int twice) { return twice >= 0 ? (twice + 1) / 2 : -((1 - twice) / 2); }
static_assert(rounded_half(3) == 2 && rounded_half(-3) == -2 && rounded_half(4) == 2 && rounded_half(-4) == -2 &&
              rounded_half(0) == 0);

// A crossing of a mark along one direction: its width in steps, and where the middle of its centre
// run lies, in steps from the starting point (a whole step, rounded half away from zero).
struct Crossing {
    int total = 0;
    int middle = 0;
    // The light and the outer dark run on each side.
    std::array<int, 2> light{};
    std::array<int, 2> outer{};
};

// A line through a point: one step is one pixel along `major` and `slope` (a half or a whole, in
// halves) of a pixel along `minor`, rounded.
struct Line {
    int major_x, major_y;
    int minor_x, minor_y;
    int slope_halves;
};
constexpr std::array<Line, 6> SLANTED_LINES = {
    Line{1, 0, 0, 1, 2}, Line{1, 0, 0, -1, 2},                       // the diagonals
    Line{1, 0, 0, 1, 1}, Line{0, 1, 1, 0, 1}, Line{1, 0, 0, -1, 1}, Line{0, 1, -1, 0, 1},  // between
};

// From a dark point along a slanted line, the centre run both ways, then a light and a dark run on each
// side, the outer dark runs ending within reach and inside the picture. The slope is a template argument,
// so that each step's rounding is worked out by the compiler.
template <int SLOPE_HALVES>
std::optional<Crossing> cross(const Binarized& image, int x, int y, const Line& line, int reach) {
    static_assert(SLOPE_HALVES == 1 || SLOPE_HALVES == 2);
    if (!image.dark(x, y)) return std::nullopt;
    std::array<int, 2> centre{}, light{}, outer{};
    struct Side {
        int limit = 0;
        int major_x = 0, major_y = 0, minor_x = 0, minor_y = 0;
        int steps = 0;
    };
    std::array<Side, 2> sides;
    for (int side = 0; side < 2; ++side) {
        const int sign = side == 0 ? 1 : -1;
        // The most steps that stay inside the picture: the major axis moves a pixel a step, the minor one
        // a pixel every 2 / SLOPE_HALVES steps.
        const auto room = [&](int along_x, int along_y) {
            const int dx = sign * along_x, dy = sign * along_y;
            int most = reach;
            if (dx > 0) most = std::min(most, image.width() - 1 - x);
            if (dx < 0) most = std::min(most, x);
            if (dy > 0) most = std::min(most, image.height() - 1 - y);
            if (dy < 0) most = std::min(most, y);
            return most;
        };
        const int minor_room = room(line.minor_x, line.minor_y);
        sides[side].limit = std::min(room(line.major_x, line.major_y), SLOPE_HALVES == 2 ? minor_room : 2 * minor_room);
        sides[side].major_x = sign * line.major_x;
        sides[side].major_y = sign * line.major_y;
        sides[side].minor_x = sign * line.minor_x;
        sides[side].minor_y = sign * line.minor_y;
    }
    const auto run = [&](Side& on, bool colour) {
        const int begin = on.steps;
        while (on.steps <= on.limit) {
            const int minor = (on.steps * SLOPE_HALVES + 1) / 2;
            const int at_x = x + on.steps * on.major_x + minor * on.minor_x;
            const int at_y = y + on.steps * on.major_y + minor * on.minor_y;
            if (image.dark(at_x, at_y) != colour) break;
            ++on.steps;
        }
        return on.steps - begin;
    };
    centre[0] = run(sides[0], true);
    centre[1] = run(sides[1], true);
    for (int side = 0; side < 2; ++side) {
        light[side] = run(sides[side], false);
        if (light[side] == 0) return std::nullopt;
        outer[side] = run(sides[side], true);
        if (outer[side] == 0 || sides[side].steps > sides[side].limit) return std::nullopt;
    }
    const std::array<int, 5> runs = {outer[1], light[1], centre[0] + centre[1] - 1, light[0], outer[0]};
    if (!crossing_finder_runs(runs)) return std::nullopt;
    int total = 0;
    for (int r : runs) total += r;
    Crossing crossing{total, rounded_half(centre[0] - centre[1]), light, outer};
    return crossing;
}

// How many pixels of one colour follow each other on a line of bits, from `at` towards the line's end
// or its start, counting `at` itself, at most `most`.
int run_ahead(const std::uint64_t* line, int at, bool dark, int most) {
    int count = 0;
    while (count < most) {
        const int bit = at + count;
        const std::uint64_t word = dark ? line[bit / WORD_BITS] : ~line[bit / WORD_BITS];
        const int left_in_word = WORD_BITS - bit % WORD_BITS;
        const int same = std::countr_one(word >> (bit % WORD_BITS));
        count += std::min(same, left_in_word);
        if (same < left_in_word) break;
    }
    return std::min(count, most);
}

int run_back(const std::uint64_t* line, int at, bool dark, int most) {
    int count = 0;
    while (count < most) {
        const int bit = at - count;
        const std::uint64_t word = dark ? line[bit / WORD_BITS] : ~line[bit / WORD_BITS];
        const int left_in_word = bit % WORD_BITS + 1;
        const int same = std::countl_one(word << (WORD_BITS - 1 - bit % WORD_BITS));
        count += std::min(same, left_in_word);
        if (same < left_in_word) break;
    }
    return std::min(count, most);
}

// A row of the picture's bits, whose runs are counted a word at a time.
struct BitRow {
    const std::uint64_t* bits;
    bool dark(int at) const { return (bits[at / WORD_BITS] >> (at % WORD_BITS)) & 1; }
    int ahead(int at, bool colour, int most) const { return run_ahead(bits, at, colour, most); }
    int back(int at, bool colour, int most) const { return run_back(bits, at, colour, most); }
};

// A column, read from the rows' bits a pixel at a time: a textured scene's runs are a few pixels long,
// and turning the whole picture to count them in words would cost more than it saves.
struct BitColumn {
    const std::uint64_t* top;  // the word of the top row holding the column
    std::size_t stride;        // words a row
    int bit;
    bool dark(int at) const { return (top[static_cast<std::size_t>(at) * stride] >> bit) & 1; }
    int ahead(int at, bool colour, int most) const {
        int count = 0;
        while (count < most && dark(at + count) == colour) ++count;
        return count;
    }
    int back(int at, bool colour, int most) const {
        int count = 0;
        while (count < most && dark(at - count) == colour) ++count;
        return count;
    }
};

// `cross` along a row or a column. `line` holds `length` pixels; `at` is the point's place on it.
template <typename BitLine>
std::optional<Crossing> cross_straight(const BitLine& line, int length, int at, int reach) {
    if (!line.dark(at)) return std::nullopt;
    // The most steps each way, the point itself being step 0.
    const std::array<int, 2> limit = {std::min(reach, length - 1 - at), std::min(reach, at)};
    std::array<int, 2> steps{}, centre{}, light{}, outer{};
    const auto run = [&](int side, bool dark) {
        const int most = limit[side] - steps[side] + 1;
        const int count = side == 0 ? line.ahead(at + steps[side], dark, most) : line.back(at - steps[side], dark, most);
        steps[side] += count;
        return count;
    };
    // The centre run first, both ways: along a row or a column it is the whole of the mark's centre
    // square there, and most look-alikes in a textured scene fail on it after a few pixels.
    centre[0] = run(0, true);
    centre[1] = run(1, true);
    if (centre[0] + centre[1] - 1 < SMALLEST_FINDER_CENTRE_PIXELS) return std::nullopt;
    for (int side = 0; side < 2; ++side) {
        light[side] = run(side, false);
        if (light[side] == 0) return std::nullopt;
        outer[side] = run(side, true);
        if (outer[side] == 0 || steps[side] > limit[side]) return std::nullopt;
    }
    const std::array<int, 5> runs = {outer[1], light[1], centre[0] + centre[1] - 1, light[0], outer[0]};
    if (!crossing_finder_runs(runs)) return std::nullopt;
    int total = 0;
    for (int r : runs) total += r;
    return Crossing{total, rounded_half(centre[0] - centre[1]), light, outer};
}

std::optional<Crossing> cross_row(const Binarized& image, int x, int y, int reach) {
    return cross_straight(BitRow{image.row(y)}, image.width(), x, reach);
}

BitColumn column_of(const Binarized& image, int x) {
    return BitColumn{image.row(0) + x / WORD_BITS, static_cast<std::size_t>(image.words()), x % WORD_BITS};
}

std::optional<Crossing> cross_column(const Binarized& image, int x, int y, int reach) {
    return cross_straight(column_of(image, x), image.height(), y, reach);
}

// Whether the column through a row's candidate centre is dark for at least the centre run's least
// height: most candidates of a textured scene fail here, before the crossings.
bool dark_column_centre(const Binarized& image, int x, int y) {
    const BitColumn column = column_of(image, x);
    if (!column.dark(y)) return false;
    constexpr int LEAST = SMALLEST_FINDER_CENTRE_PIXELS;
    const int up = column.back(y, true, std::min(LEAST, y + 1));
    const int down = column.ahead(y, true, std::min(LEAST, image.height() - y));
    return up + down - 1 >= LEAST;
}

struct Mark {
    double x = 0;
    double y = 0;
    double module = 0;      // the mean of its crossings along the rows and columns
    double module_max = 0;  // the widest of them
    // Whether it passed the look's own tests; a mark that passed only the decoder's looser ones (cut by the
    // picture's edge, a stray pixel on a slanted line, a centre too small to be solid) makes the look unsure.
    bool sure = true;
};

// The decoder's own test of a row's candidate, as loose as the decoder is: from the candidate the column
// moves the point to the middle of its centre run, then the row does, then the two diagonals are crossed
// through it (twice as far); a run that reaches the picture's edge ends there, and the runs beyond it
// count a pixel each.
struct DecoderCrossing {
    int total = 0;
    int move = 0;  // to the middle of the centre run, as the decoder moves
};

template <typename Step>
std::optional<DecoderCrossing> decoder_crossing(const Binarized& image, int x, int y, Step step, int reach) {
    if (!image.dark(x, y)) return std::nullopt;
    std::array<int, 5> runs{};
    std::array<int, 2> centre{};
    int left = reach;
    for (int side = 0; side < 2; ++side) {
        const int sign = side == 0 ? 1 : -1;
        int at = 0;  // steps taken from the point
        bool out = false;
        const auto run = [&](bool dark) {
            if (out) return 1;
            int count = 0;
            do {
                ++at;
                ++count;
                const auto [px, py] = step(x, y, sign * at);
                if (!image.inside(px, py)) {
                    out = true;
                    break;
                }
                if (image.dark(px, py) != dark) break;
            } while (count <= left);
            return count;
        };
        centre[side] = run(true);
        if (centre[side] > left) return std::nullopt;
        const int light = run(false);
        const int outer = run(true);
        runs[side == 0 ? 3 : 1] = light;
        runs[side == 0 ? 4 : 0] = outer;
        left -= light + outer;
        if (left < 0) return std::nullopt;
    }
    runs[2] = centre[0] + centre[1] - 1;
    int total = 0;
    for (int r : runs) total += r;
    // The decoder allows |run - F total / 7| <= 0.75 total / 7 + 0.5; a little more here, times 70.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (std::abs(70 * runs[i] - 10 * static_cast<int>(FINDER_RUNS[i]) * total) > 8 * total + 40)
            return std::nullopt;
    }
    return DecoderCrossing{total, runs[2] / 2 - (centre[1] - 1)};
}

std::optional<Mark> confirm_as_decoder(const Binarized& image, int x, int y, int row_total) {
    const int reach = row_total * 3 / 2 + 1;
    const auto column = decoder_crossing(
        image, x, y,
        [](int px, int py, int k) {
            return std::pair{px, py + k};
        },
        reach);
    if (!column) return std::nullopt;
    y += column->move;
    const auto row = decoder_crossing(
        image, x, y,
        [](int px, int py, int k) {
            return std::pair{px + k, py};
        },
        reach);
    if (!row) return std::nullopt;
    x += row->move;
    const auto diagonals_pass = [&](int cx, int cy) {
        for (const int turn : {1, -1}) {
            const auto diagonal = decoder_crossing(
                image, cx, cy,
                [turn](int px, int py, int k) {
                    return std::pair{px + k, py + turn * k};
                },
                2 * reach);
            if (!diagonal) return false;
        }
        return true;
    };
    // The decoder finds the centre in fractions of a pixel, and its diagonals can run a pixel away from
    // these: a ragged ring that fails them here can pass them there. Small marks are not tried again: a
    // textured scene's grain is made of them, and would cost the look a third more.
    if (!diagonals_pass(x, y)) {
        if (row_total < SHIFTED_CENTRE_SMALLEST_PIXELS) return std::nullopt;
        constexpr std::array<std::pair<int, int>, 4> NEIGHBOURS = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
        const auto moved = std::find_if(NEIGHBOURS.begin(), NEIGHBOURS.end(), [&](const auto& step) {
            return image.inside(x + step.first, y + step.second) &&
                   diagonals_pass(x + step.first, y + step.second);
        });
        if (moved == NEIGHBOURS.end()) return std::nullopt;
        x += moved->first;
        y += moved->second;
    }
    // The decoder stops there; a textured scene passes that often. The four lines between the diagonals
    // are asked too, as loosely, and one of them may fail (a stray pixel on it): a finder pattern passes
    // them as it passes the others.
    int failed = 0;
    for (const int turn : {1, -1}) {
        failed += !decoder_crossing(
            image, x, y,
            [turn](int px, int py, int k) {
                return std::pair{px + k, py + turn * rounded_half(k)};
            },
            2 * reach);
        failed += !decoder_crossing(
            image, x, y,
            [turn](int px, int py, int k) {
                return std::pair{px + turn * rounded_half(k), py + k};
            },
            2 * reach);
    }
    if (failed > 1) return std::nullopt;
    return Mark{static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5,
                (row->total + column->total) / (2 * FINDER_MODULES),
                std::max(row->total, column->total) / FINDER_MODULES, false};
}

// A row's run that looks like a finder pattern's middle becomes a sure mark when its column and row (each
// twice, closing in on the centre), a solid centre and six slanted lines through it agree.
std::optional<Mark> confirm_sure(const Binarized& image, int x, int y, int row_total) {
    const int reach = CROSS_REACH * row_total;
    // The middle of a chord of a turned square lies off its centre unless the chord passes through the
    // centre: crossing the column and the row in turn twice comes close to it.
    int cx = x, cy = y;
    std::optional<Crossing> column, row;
    for (int round = 0; round < 2; ++round) {
        column = cross_column(image, cx, cy, reach);
        if (!column) return std::nullopt;
        cy += column->middle;
        row = cross_row(image, cx, cy, reach);
        if (!row) return std::nullopt;
        cx += row->middle;
    }
    // A finder pattern's centre is a solid dark square of three modules, at least a pixel each.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!image.inside(cx + dx, cy + dy) || !image.dark(cx + dx, cy + dy)) return std::nullopt;
    // Any line through the centre of nested squares crosses them in the same proportions, so the
    // decoder's two diagonals and four lines between are asked too: noise rarely passes them all.
    // Nested squares are also the same on both sides of their centre, turned or not, so a line through
    // it crosses the light and the outer ring equally on both sides (even a little off the centre, as
    // the rings' opposite sides are parallel), which noise seldom does.
    for (const Line& line : SLANTED_LINES) {
        const auto slanted = line.slope_halves == 2 ? cross<2>(image, cx, cy, line, reach)
                                                    : cross<1>(image, cx, cy, line, reach);
        if (!slanted) return std::nullopt;
        const double allowed = SYMMETRY_TOLERANCE_PIXELS + SYMMETRY_TOLERANCE_MODULES * slanted->total / FINDER_MODULES;
        if (std::abs(slanted->light[0] - slanted->light[1]) > allowed ||
            std::abs(slanted->outer[0] - slanted->outer[1]) > allowed)
            return std::nullopt;
    }
    return Mark{static_cast<double>(cx) + 0.5, static_cast<double>(cy) + 0.5,
                (row->total + column->total) / (2 * FINDER_MODULES),
                std::max(row->total, column->total) / FINDER_MODULES};
}

// A sure mark, or else one that the decoder itself would take.
std::optional<Mark> confirm(const Binarized& image, int x, int y, int row_total) {
    if (dark_column_centre(image, x, y)) {
        if (auto mark = confirm_sure(image, x, y, row_total)) return mark;
    }
    return confirm_as_decoder(image, x, y, row_total);
}

// Every mark of the picture, in its own pixels, appended to `marks`, until they number MOST_MARKS.
void find_marks(const Grey& grey, double scale, std::vector<Mark>& marks) {
    const Binarized image(grey);
    // Room for the most runs a row can have, made once: resizing per row would clear them each time.
    const std::size_t most_runs = static_cast<std::size_t>(image.width()) + 2;
    std::vector<int> bounds(most_runs + 8), passing(most_runs / 2 + 1);
    std::vector<std::uint8_t> fits(most_runs / 2 + 1);
    for (int y = ROW_STEP - 1; y < image.height(); y += ROW_STEP) {
        // The row as runs of light and dark, starting with a light one (which is empty when the row
        // starts dark): a run begins wherever a pixel differs from the one before it, the pixel before the
        // row counting as light. `bounds` holds where each run begins, then where the last one ends. A
        // textured scene changes colour at every other pixel; the words of bits show where at once.
        const std::uint64_t* row = image.row(y);
        const int width = image.width();
        std::size_t count = 1;  // bounds, the first run's start included
        bounds[0] = 0;
        std::uint64_t before = 0;  // the pixel left of each word, in its lowest bit
        for (int word = 0; word < image.words(); ++word) {
            const std::uint64_t pixels = row[word];
            std::uint64_t changes = pixels ^ ((pixels << 1) | before);
            before = pixels >> (WORD_BITS - 1);
            // Past the row's end all is light: a dark last pixel does not end its run there.
            const int left = word * WORD_BITS;
            if (width - left < WORD_BITS) changes &= (std::uint64_t{1} << (width - left)) - 1;
            // Eight at a time, past the last one too (those are written over next): a textured row changes
            // colour some twenty times a word, and a loop ending at each last change would be mispredicted
            // at every word.
            const int changed = std::popcount(changes);
            for (int written = 0; written < changed; written += 8) {
                for (int k = 0; k < 8; ++k) {
                    bounds[count + written + k] = left + std::countr_zero(changes);
                    changes &= changes - 1;
                }
            }
            count += changed;
        }
        bounds[count++] = width;
        const std::size_t runs = count - 1;
        // Five runs from each dark one (the odd runs), tested side by side without a branch, which the
        // compiler turns into vector code; then the few that pass are gathered.
        const std::size_t windows = runs >= 4 ? (runs - 4) / 2 : 0;
        test_windows(bounds.data(), windows, fits.data());
        std::size_t passed = 0;
        for (std::size_t j = 0; j < windows; ++j) {
            passing[passed] = static_cast<int>(2 * j + 1);
            passed += fits[j];
        }
        for (std::size_t p = 0; p < passed; ++p) {
            const int* at = bounds.data() + passing[p];
            const int total = at[5] - at[0];
            const int middle = at[2] + (at[3] - at[2]) / 2;
            const double px = (middle + 0.5) * scale, py = (y + 0.5) * scale;
            const bool known = std::any_of(marks.begin(), marks.end(), [&](const Mark& m) {
                const double reach = m.module * FINDER_MODULES / 2;
                return (m.x - px) * (m.x - px) + (m.y - py) * (m.y - py) < reach * reach;
            });
            if (known || !image.dark(middle, y)) continue;
            if (auto mark = confirm(image, middle, y, total)) {
                marks.push_back(Mark{mark->x * scale, mark->y * scale, mark->module * scale,
                                     mark->module_max * scale, mark->sure});
                if (marks.size() > MOST_MARKS) return;
            }
        }
    }
}

// The picture shrunk as the decoder shrinks it: each pixel the rounded mean of a 3 x 3 square. The
// thread keeps the memory for its next picture.
const std::vector<std::uint8_t>& shrunk(const Grey& grey, int width, int height) {
    static_assert(LAYER_FACTOR == 3);
    static thread_local std::vector<std::uint8_t> layer;
    static thread_local std::vector<std::uint16_t> sums, triples, picked;
    layer.resize(static_cast<std::size_t>(width) * height);
    const std::size_t count = static_cast<std::size_t>(width) * LAYER_FACTOR;
    sums.resize(count);
    triples.resize(count);
    picked.resize(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Three rows summed column by column, each column then with its next two, and every third of those
        // taken: the first two steps in vector code.
        std::fill(sums.begin(), sums.end(), 0);
        for (int ty = 0; ty < LAYER_FACTOR; ++ty) {
            const std::uint8_t* __restrict row = grey.data + static_cast<std::size_t>(y * LAYER_FACTOR + ty) * grey.stride;
            std::uint16_t* __restrict to = sums.data();
            for (std::size_t x = 0; x < count; ++x) to[x] = static_cast<std::uint16_t>(to[x] + row[x]);
        }
        {
            const std::uint16_t* __restrict from = sums.data();
            std::uint16_t* __restrict to = triples.data();
            for (std::size_t x = 0; x + 2 < count; ++x)
                to[x] = static_cast<std::uint16_t>(from[x] + from[x + 1] + from[x + 2] + LAYER_FACTOR * LAYER_FACTOR / 2);
        }
        for (int x = 0; x < width; ++x) picked[x] = triples[static_cast<std::size_t>(LAYER_FACTOR) * x];
        const std::uint16_t* __restrict from = picked.data();
        std::uint8_t* __restrict out = layer.data() + static_cast<std::size_t>(y) * width;
        // sum / 9 for sums up to 9 x 255 + 4, without a division.
        for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(from[x]) * 7282u) >> 16);
    }
    return layer;
}

struct Box {
    double left, top, right, bottom;
    void add(double x, double y) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
};

// Three marks that could be one code's corners.
struct MarkSet {
    Box box;  // around the code, with its margin
    PicturePoint middle;
    bool sure = true;     // the region around the box holds the code, as far as the look can tell
    double shape = 0;     // how far from a right isosceles triangle (0), for choosing among many
    int loose_marks = 0;  // of its marks, those that only the decoder's looser test takes
    std::array<PicturePoint, 3> points{};
    int corner = -1;                   // which of the points is the code's corner mark, -1 when any could be
    double smallest = 0, largest = 0;  // of the marks' modules
};

// Beyond this share of the longest side over the next one, the corner mark is plain: a code seen straight
// on has 1.41, and a steep tilt brings it down to 1.
constexpr double PLAIN_CORNER_SHARE = 1.2;
// Marks of a code within this factor of each other in size are as seen from one distance; beyond it,
// perspective can push the code's far corner out of the marks' parallelogram.
constexpr double FLAT_SIZE_RATIO = 1.3;
// The corner's angle between its two sides, seen at a slant: the decoder allows 45 to 135 degrees.
constexpr double CORNER_COS = 0.8;  // about 37 to 143 degrees

// The code that three marks would be the corners of, if they can be one code's.
std::optional<MarkSet> mark_set(const Mark& a, const Mark& b, const Mark& c) {
    const double smallest = std::min({a.module, b.module, c.module});
    const double largest = std::max({a.module_max, b.module_max, c.module_max});
    if (std::max({a.module, b.module, c.module}) > MARK_SIZE_RATIO * smallest) return std::nullopt;
    const double ab = std::hypot(a.x - b.x, a.y - b.y);
    const double ac = std::hypot(a.x - c.x, a.y - c.y);
    const double bc = std::hypot(b.x - c.x, b.y - c.y);
    for (double side : {ab, ac, bc}) {
        if (side < MARKS_NEAREST_MODULES * smallest || side > MARKS_FARTHEST_MODULES * largest) return std::nullopt;
    }
    // Any mark can be the corner whose two sides are of like length at an angle a slant allows.
    const std::array<const Mark*, 3> marks = {&a, &b, &c};
    const std::array<double, 3> facing = {bc, ac, ab};  // the side across from each mark
    bool any_corner = false;
    for (std::size_t i = 0; i < 3; ++i) {
        const double s1 = facing[(i + 1) % 3], s2 = facing[(i + 2) % 3];
        const double cosine = (s1 * s1 + s2 * s2 - facing[i] * facing[i]) / (2 * s1 * s2);
        if (std::max(s1, s2) <= EDGES_RATIO * std::min(s1, s2) && std::abs(cosine) <= CORNER_COS)
            any_corner = true;
    }
    if (!any_corner) return std::nullopt;
    // The corner mark is the one facing the longest side when that side is plainly the longest; the code's
    // fourth corner lies across from it. Otherwise it could lie across from any of them.
    const std::size_t longest =
        facing[0] >= facing[1] && facing[0] >= facing[2] ? 0 : (facing[1] >= facing[2] ? 1 : 2);
    const double next = std::max(facing[(longest + 1) % 3], facing[(longest + 2) % 3]);
    const bool plain = facing[longest] >= PLAIN_CORNER_SHARE * next;
    const double sizes = std::max({a.module, b.module, c.module}) / smallest;
    MarkSet set;
    set.sure = a.sure && b.sure && c.sure && plain && sizes <= FLAT_SIZE_RATIO;
    set.loose_marks = !a.sure + !b.sure + !c.sure;
    Box box{a.x, a.y, a.x, a.y};
    box.add(b.x, b.y);
    box.add(c.x, c.y);
    for (std::size_t i = 0; i < 3; ++i) {
        if (plain && i != longest) continue;
        const Mark& corner = *marks[i];
        box.add(a.x + b.x + c.x - 2 * corner.x, a.y + b.y + c.y - 2 * corner.y);
    }
    const double longest_side = facing[longest];
    // Seen close, the far corner grows with the size of the marks around it.
    const double margin =
        MARGIN_MODULES * largest + MARGIN_SHARE_OF_CODE * sizes * longest_side + MARGIN_PIXELS;
    set.box = Box{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
    set.middle = PicturePoint{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
    set.points = {PicturePoint{a.x, a.y}, PicturePoint{b.x, b.y}, PicturePoint{c.x, c.y}};
    set.corner = plain ? static_cast<int>(longest) : -1;
    set.smallest = smallest;
    set.largest = largest;
    const double s1 = facing[(longest + 1) % 3], s2 = facing[(longest + 2) % 3];
    set.shape = (std::abs(longest_side * longest_side - 2 * s1 * s1) +
                 std::abs(longest_side * longest_side - 2 * s2 * s2)) /
                (longest_side * longest_side);
    return set;
}

// The marks of a busy picture filed by where they are, for asking which lie near a spot.
class MarkCells {
public:
    MarkCells(const std::vector<Mark>& marks, double cell, int width, int height)
        : marks_(marks),
          cell_(cell),
          columns_(static_cast<int>(width / cell) + 1),
          rows_(static_cast<int>(height / cell) + 1),
          cells_(static_cast<std::size_t>(columns_) * rows_) {
        for (std::size_t i = 0; i < marks.size(); ++i) cells_[index(marks[i].x, marks[i].y)].push_back(i);
    }
    // Every mark in the cells that a box touches.
    template <typename Visit>
    void each_in(const Box& box, Visit visit) const {
        const int x0 = column(box.left), x1 = column(box.right), y0 = row(box.top), y1 = row(box.bottom);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (const std::size_t i : cells_[static_cast<std::size_t>(y) * columns_ + x]) visit(i);
    }
    // The marks in the ring of cells `ring` cells around the one holding a spot.
    template <typename Visit>
    void each_in_ring(double x, double y, int ring, Visit visit) const {
        const int cx = column(x), cy = row(y);
        for (int dy = -ring; dy <= ring; ++dy) {
            for (int dx = -ring; dx <= ring; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                const int gx = cx + dx, gy = cy + dy;
                if (gx < 0 || gy < 0 || gx >= columns_ || gy >= rows_) continue;
                for (const std::size_t i : cells_[static_cast<std::size_t>(gy) * columns_ + gx]) visit(i);
            }
        }
    }
    double cell() const { return cell_; }
    int rings() const { return std::max(columns_, rows_); }

private:
    int column(double x) const { return std::clamp(static_cast<int>(x / cell_), 0, columns_ - 1); }
    int row(double y) const { return std::clamp(static_cast<int>(y / cell_), 0, rows_ - 1); }
    std::size_t index(double x, double y) const {
        return static_cast<std::size_t>(row(y)) * columns_ + column(x);
    }

    const std::vector<Mark>& marks_;
    double cell_;
    int columns_, rows_;
    std::vector<std::vector<std::size_t>> cells_;
};

// Marks of one code's size: the decoder pairs none further apart in size than this.
bool alike(const Mark& a, const Mark& b) {
    return std::max(a.module, b.module) <= MARK_SIZE_RATIO * std::min(a.module, b.module);
}

// Marks whose modules are this many times larger or smaller than most of a busy scene's are not the scene's.
constexpr double UNLIKE_SCENE_RATIO = 1.5;

// A mark too small to be of a code with a mark's modules: the grain of that code's own modules.
bool smaller(const Mark& mark, const Mark& of) {
    return !alike(mark, of) && mark.module < of.module;
}

// Inside a code there is no other finder pattern: its modules cover the scene behind it, and the code's
// masking keeps finder-like patterns out of its modules. In a busy picture, a mark is paired only with
// the marks it sees with no mark of like size between them (within three modules of the line joining
// them, which is inside the code), and a set is kept only when no such mark, nor a larger one (no code's
// modules make one), lies inside its code.
std::vector<MarkSet> busy_sets(const std::vector<Mark>& marks, int width, int height) {
    double typical = 0;
    for (const Mark& m : marks) typical += m.module;
    typical /= static_cast<double>(marks.size());
    // The size of most of the scene's marks. A code of another size hides the scene behind it, so a mark of
    // its size inside it that only the decoder's looser test takes is its own modules' look-alike: it
    // neither hides the code's marks from each other nor rules its set out. (Another code's finder
    // patterns pass the look's own test, and still do both.)
    std::vector<double> modules;
    modules.reserve(marks.size());
    for (const Mark& m : marks) modules.push_back(m.module);
    const auto median = modules.begin() + static_cast<std::ptrdiff_t>(modules.size() / 2);
    std::nth_element(modules.begin(), median, modules.end());
    const double usual = *median;
    const auto of_scene = [usual](double module) {
        return module <= UNLIKE_SCENE_RATIO * usual && module * UNLIKE_SCENE_RATIO >= usual;
    };
    const auto code_look_alike = [&](const Mark& mark, const Mark& of) {
        return !mark.sure && !of_scene(of.module) && !of_scene(mark.module);
    };
    const MarkCells cells(marks, std::max(16.0, 2 * FINDER_MODULES * typical), width, height);
    constexpr int DIRECTIONS = 720;  // half-degree steps around a mark
    constexpr double STRIP_MODULES = 3;
    constexpr double SAME_MARK_MODULES = 3.5;
    std::vector<MarkSet> sets;
    std::set<std::array<std::size_t, 3>> seen_sets;  // a wall holds thousands: looked up, not searched
    std::vector<std::uint8_t> covered(DIRECTIONS);
    struct Seen {
        std::size_t mark;
        double distance;
        double angle;
    };
    std::vector<Seen> pending, visible;
    const auto direction_of = [](double angle) {
        const int d = static_cast<int>(std::floor(angle / (2 * std::numbers::pi) * DIRECTIONS));
        return ((d % DIRECTIONS) + DIRECTIONS) % DIRECTIONS;
    };
    for (std::size_t b = 0; b < marks.size(); ++b) {
        const Mark& corner = marks[b];
        const double reach = MARKS_FARTHEST_MODULES * corner.module_max;
        std::fill(covered.begin(), covered.end(), 0);
        int covered_count = 0;
        pending.clear();
        visible.clear();
        // Ring after ring of cells outwards; a mark is judged once no unvisited cell can hold a nearer one.
        for (int ring = 0; covered_count < DIRECTIONS; ++ring) {
            const double settled = ring * cells.cell();
            cells.each_in_ring(corner.x, corner.y, ring, [&](std::size_t i) {
                if (i == b || !alike(marks[i], corner)) return;
                const double dx = marks[i].x - corner.x, dy = marks[i].y - corner.y;
                const double distance = std::hypot(dx, dy);
                if (distance < SAME_MARK_MODULES * corner.module) return;
                pending.push_back(Seen{i, distance, std::atan2(dy, dx)});
            });
            std::sort(pending.begin(), pending.end(),
                      [](const Seen& l, const Seen& r) { return l.distance > r.distance; });
            const bool last = settled > reach + cells.cell() || ring > cells.rings();
            while (!pending.empty() && (pending.back().distance <= settled || last)) {
                const Seen seen = pending.back();
                pending.pop_back();
                if (!covered[direction_of(seen.angle)]) visible.push_back(seen);
                if (code_look_alike(marks[seen.mark], corner)) continue;
                // What lies behind it, seen past it within the strip, is hidden: only whole directions.
                const double half = std::asin(std::min(1.0, STRIP_MODULES * corner.module / seen.distance));
                const double step = 2 * std::numbers::pi / DIRECTIONS;
                const int lowest = static_cast<int>(std::ceil((seen.angle - half) / step));
                const int highest = std::min(static_cast<int>(std::floor((seen.angle + half) / step)) - 1,
                                             lowest + DIRECTIONS - 1);
                for (int d = lowest; d <= highest; ++d) {
                    const int at = ((d % DIRECTIONS) + DIRECTIONS) % DIRECTIONS;
                    covered_count += !covered[at];
                    covered[at] = 1;
                }
            }
            if (settled > reach + cells.cell() || ring > cells.rings()) break;
        }
        for (std::size_t i = 0; i < visible.size(); ++i) {
            for (std::size_t j = i + 1; j < visible.size(); ++j) {
                const std::size_t a = visible[i].mark, c = visible[j].mark;
                // The corner is taken to face the longest side, as the decoder takes it: the code then lies
                // in the parallelogram its two sides span.
                const double across = std::hypot(marks[a].x - marks[c].x, marks[a].y - marks[c].y);
                if (across < std::max(visible[i].distance, visible[j].distance)) continue;
                const auto set = mark_set(marks[a], corner, marks[c]);
                if (!set) continue;
                std::array<std::size_t, 3> key = {a, b, c};
                std::sort(key.begin(), key.end());
                if (seen_sets.contains(key)) continue;
                // Any mark of like size or larger inside the code, away from the three, rules the set out.
                const double ux = marks[a].x - corner.x, uy = marks[a].y - corner.y;
                const double vx = marks[c].x - corner.x, vy = marks[c].y - corner.y;
                const double det = ux * vy - uy * vx;
                if (std::abs(det) < 1e-9) continue;
                const double side_modules =
                    std::min(visible[i].distance, visible[j].distance) / corner.module;
                const double beyond = 1 + STRIP_MODULES / side_modules;
                Box code{corner.x, corner.y, corner.x, corner.y};
                code.add(marks[a].x, marks[a].y);
                code.add(marks[c].x, marks[c].y);
                code.add(marks[a].x + vx, marks[a].y + vy);
                bool crowded = false;
                cells.each_in(code, [&](std::size_t k) {
                    if (crowded || k == a || k == b || k == c || smaller(marks[k], corner)) return;
                    if (alike(marks[k], corner) && code_look_alike(marks[k], corner)) return;
                    for (const std::size_t end : {a, b, c}) {
                        if (std::hypot(marks[k].x - marks[end].x, marks[k].y - marks[end].y) <
                            SAME_MARK_MODULES * marks[end].module)
                            return;
                    }
                    const double px = marks[k].x - corner.x, py = marks[k].y - corner.y;
                    const double s = (px * vy - py * vx) / det, t = (ux * py - uy * px) / det;
                    if (s >= 0 && t >= 0 && s <= beyond && t <= beyond) crowded = true;
                });
                if (crowded) continue;
                seen_sets.insert(key);
                sets.push_back(*set);
            }
        }
    }
    // Those of marks unlike the scene's first: a busy scene's look-alikes are mostly of one size, and a code
    // shown in front of it seldom has modules of just their size. Then those of marks the look's own test
    // takes (a textured scene's grain passes only the decoder's looser one), then the best-shaped (a
    // code's three marks make a right isosceles triangle), as many as may be read.
    const auto like_scene = [usual](const MarkSet& set) {
        return set.smallest <= UNLIKE_SCENE_RATIO * usual && set.largest * UNLIKE_SCENE_RATIO >= usual;
    };
    std::sort(sets.begin(), sets.end(), [&](const MarkSet& l, const MarkSet& r) {
        return std::tuple{like_scene(l), l.loose_marks, l.shape} <
               std::tuple{like_scene(r), r.loose_marks, r.shape};
    });
    if (sets.size() > MOST_BUSY_PARTS) sets.resize(MOST_BUSY_PARTS);
    return sets;
}

// Beyond a code's marks its modules reach 3.5 modules; a mark this many modules further out is outside
// the code even where its size was misjudged a little.
constexpr double OUTSIDE_CODE_MODULES = 5;
// A mark's square: its seven modules and the light module around them.
constexpr double MARK_SQUARE_HALF_MODULES = 4.5;

// Whether a spot lies within `reach` pixels of the code whose corners three marks would be: the
// parallelogram the corner's two sides span, for each mark that could be the corner.
bool near_code(const MarkSet& set, double x, double y, double reach) {
    for (int i = 0; i < 3; ++i) {
        if (set.corner >= 0 && i != set.corner) continue;
        const PicturePoint& corner = set.points[i];
        const PicturePoint& a = set.points[(i + 1) % 3];
        const PicturePoint& b = set.points[(i + 2) % 3];
        const double ux = a.x - corner.x, uy = a.y - corner.y, vx = b.x - corner.x, vy = b.y - corner.y;
        const double det = ux * vy - uy * vx;
        if (std::abs(det) < 1e-9) return true;
        // The spot in the sides' measure, and the reach in the same measure across each side.
        const double px = x - corner.x, py = y - corner.y;
        const double s = (px * vy - py * vx) / det, t = (ux * py - uy * px) / det;
        const double across_u = reach * std::hypot(vx, vy) / std::abs(det);
        const double across_v = reach * std::hypot(ux, uy) / std::abs(det);
        if (s >= -across_u && s <= 1 + across_u && t >= -across_v && t <= 1 + across_v) return true;
    }
    return false;
}

// The squares of the marks in a busy part that the decoder need not see: those outside the set's code. A
// code hides the scene behind it, so a mark beyond its edge is the scene's (or another code's, read in a
// part of its own), and each of them would cost the decoder's search for sets of three.
std::vector<PictureRegion> marks_to_hide(const std::vector<Mark>& marks, const MarkSet& set,
                                         const PictureRegion& part) {
    std::vector<PictureRegion> hidden;
    const double reach = OUTSIDE_CODE_MODULES * set.largest;
    for (const Mark& mark : marks) {
        const double half = MARK_SQUARE_HALF_MODULES * mark.module_max;
        const double left = std::max(mark.x - half, static_cast<double>(part.left));
        const double top = std::max(mark.y - half, static_cast<double>(part.top));
        const double right = std::min(mark.x + half, static_cast<double>(part.left + part.width));
        const double bottom = std::min(mark.y + half, static_cast<double>(part.top + part.height));
        if (right <= left || bottom <= top) continue;
        if (near_code(set, mark.x, mark.y, reach + half * std::numbers::sqrt2)) continue;
        const auto x0 = static_cast<std::uint32_t>(std::floor(left)),
                   y0 = static_cast<std::uint32_t>(std::floor(top));
        const auto x1 = static_cast<std::uint32_t>(std::ceil(right)),
                   y1 = static_cast<std::uint32_t>(std::ceil(bottom));
        hidden.push_back(PictureRegion{x0, y0, x1 - x0, y1 - y0});
    }
    return hidden;
}

}  // namespace

std::optional<CodeRegion> qr_code_region(std::span<const std::uint8_t> picture, std::uint32_t width,
                                         std::uint32_t height) {
    const CodeRegion whole{PictureRegion{0, 0, width, height}, std::nullopt, {}, {}};
    if (width < SMALLEST_BINARIZED_SIDE || height < SMALLEST_BINARIZED_SIDE) return whole;
    const Grey grey{picture.data(), static_cast<int>(width), static_cast<int>(height), width};
    std::vector<Mark> marks;
    find_marks(grey, 1.0, marks);
    if (std::min(width, height) > LAYER_ABOVE_SIDE) {
        const int layer_width = grey.width / LAYER_FACTOR, layer_height = grey.height / LAYER_FACTOR;
        const std::vector<std::uint8_t>& layer = shrunk(grey, layer_width, layer_height);
        const Grey small{layer.data(), layer_width, layer_height, static_cast<std::size_t>(layer_width)};
        find_marks(small, LAYER_FACTOR, marks);
    }

    const auto down = [](double v) {
        const auto at = static_cast<std::uint32_t>(std::max(0.0, std::floor(v)));
        return at / REGION_GRID * REGION_GRID;
    };
    const auto up = [](double v, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 0.0, static_cast<double>(limit)));
    };
    const auto region_of = [&](const Box& box) -> std::optional<PictureRegion> {
        const std::uint32_t left = std::min(down(box.left), width), top = std::min(down(box.top), height);
        const std::uint32_t right = up(box.right, width), bottom = up(box.bottom, height);
        if (right <= left || bottom <= top) return std::nullopt;
        return PictureRegion{left, top, right - left, bottom - top};
    };

    const auto sure_marks = static_cast<std::size_t>(
        std::count_if(marks.begin(), marks.end(), [](const Mark& m) { return m.sure; }));
    if (marks.size() > MOST_MARKS_READ_WHOLE || sure_marks > MOST_SURE_MARKS_READ_WHOLE) {
        const auto sets = busy_sets(marks, grey.width, grey.height);
        if (sets.empty()) return std::nullopt;
        CodeRegion busy{PictureRegion{0, 0, width, height}, sets.size(), {}, {}};
        for (const MarkSet& set : sets) {
            if (auto part = region_of(set.box))
                busy.busy_parts.push_back(
                    BusyPart{*part, set.middle, set.points, marks_to_hide(marks, set, *part)});
        }
        if (busy.busy_parts.empty()) return std::nullopt;
        // The smallest first: a code read there explains the larger sets that take one of its marks with
        // marks of the scene or of another code, and their parts need not be read.
        std::stable_sort(busy.busy_parts.begin(), busy.busy_parts.end(),
                         [](const BusyPart& l, const BusyPart& r) {
                             return std::uint64_t{l.region.width} * l.region.height <
                                    std::uint64_t{r.region.width} * r.region.height;
                         });
        return busy;
    }

    if (marks.size() > MOST_MARKS_JUDGED) return whole;
    std::optional<Box> all;
    std::vector<PicturePoint> middles;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        for (std::size_t j = i + 1; j < marks.size(); ++j) {
            for (std::size_t k = j + 1; k < marks.size(); ++k) {
                const auto set = mark_set(marks[i], marks[j], marks[k]);
                if (!set) continue;
                // One set the look is unsure of has the whole picture read: no need to see the others.
                if (!set->sure) return whole;
                middles.push_back(set->middle);
                if (!all) {
                    all = set->box;
                } else {
                    all->add(set->box.left, set->box.top);
                    all->add(set->box.right, set->box.bottom);
                }
            }
        }
    }
    if (!all) return std::nullopt;
    const auto region = region_of(*all);
    if (!region) return std::nullopt;
    if (static_cast<double>(region->width) * region->height > LARGEST_REGION_SHARE * width * height)
        return whole;
    return CodeRegion{*region, middles.size(), std::move(middles), {}};
}

}  // namespace lumo
