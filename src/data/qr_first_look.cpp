#include "data/qr_first_look.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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
// With more marks than this the picture is too busy to judge: it is read whole.
constexpr std::size_t MOST_MARKS = 40;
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
};

// A row's run that looks like a finder pattern's middle becomes a mark when its column and row (each
// twice, closing in on the centre), a solid centre and six slanted lines through it agree.
std::optional<Mark> confirm(const Binarized& image, int x, int y, int row_total) {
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

// Every mark of the picture, in its own pixels, appended to `marks`; false when there are too many.
bool find_marks(const Grey& grey, double scale, std::vector<Mark>& marks) {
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
            if (known || !dark_column_centre(image, middle, y)) continue;
            if (auto mark = confirm(image, middle, y, total)) {
                marks.push_back(Mark{mark->x * scale, mark->y * scale, mark->module * scale, mark->module_max * scale});
                if (marks.size() > MOST_MARKS) return false;
            }
        }
    }
    return true;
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

// The box around the code that three marks would be the corners of, if they can be one code's.
std::optional<Box> code_box(const Mark& a, const Mark& b, const Mark& c) {
    const double smallest = std::min({a.module, b.module, c.module});
    const double largest = std::max({a.module_max, b.module_max, c.module_max});
    if (std::max({a.module, b.module, c.module}) > MARK_SIZE_RATIO * smallest) return std::nullopt;
    const double ab = std::hypot(a.x - b.x, a.y - b.y);
    const double ac = std::hypot(a.x - c.x, a.y - c.y);
    const double bc = std::hypot(b.x - c.x, b.y - c.y);
    for (double side : {ab, ac, bc}) {
        if (side < MARKS_NEAREST_MODULES * smallest || side > MARKS_FARTHEST_MODULES * largest) return std::nullopt;
    }
    // The corner mark is the one facing the longest side; the code's fourth corner lies across from it.
    const bool corner_a = bc >= ab && bc >= ac, corner_b = !corner_a && ac >= ab;
    const Mark& corner = corner_a ? a : (corner_b ? b : c);
    const auto [edge, other_edge] = corner_a ? std::pair{ab, ac} : (corner_b ? std::pair{ab, bc} : std::pair{ac, bc});
    if (std::max(edge, other_edge) > EDGES_RATIO * std::min(edge, other_edge)) return std::nullopt;
    Box box{a.x, a.y, a.x, a.y};
    box.add(b.x, b.y);
    box.add(c.x, c.y);
    box.add(a.x + b.x + c.x - 2 * corner.x, a.y + b.y + c.y - 2 * corner.y);
    const double margin =
        MARGIN_MODULES * largest + MARGIN_SHARE_OF_CODE * std::max({ab, ac, bc}) + MARGIN_PIXELS;
    return Box{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
}

}  // namespace

std::optional<CodeRegion> qr_code_region(std::span<const std::uint8_t> picture, std::uint32_t width,
                                         std::uint32_t height) {
    const CodeRegion whole{PictureRegion{0, 0, width, height}, std::nullopt};
    if (width < SMALLEST_BINARIZED_SIDE || height < SMALLEST_BINARIZED_SIDE) return whole;
    const Grey grey{picture.data(), static_cast<int>(width), static_cast<int>(height), width};
    std::vector<Mark> marks;
    if (!find_marks(grey, 1.0, marks)) return whole;
    if (std::min(width, height) > LAYER_ABOVE_SIDE) {
        const int layer_width = grey.width / LAYER_FACTOR, layer_height = grey.height / LAYER_FACTOR;
        const std::vector<std::uint8_t>& layer = shrunk(grey, layer_width, layer_height);
        const Grey small{layer.data(), layer_width, layer_height, static_cast<std::size_t>(layer_width)};
        if (!find_marks(small, LAYER_FACTOR, marks)) return whole;
    }

    std::optional<Box> all;
    std::size_t sets = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        for (std::size_t j = i + 1; j < marks.size(); ++j) {
            for (std::size_t k = j + 1; k < marks.size(); ++k) {
                const auto box = code_box(marks[i], marks[j], marks[k]);
                if (!box) continue;
                ++sets;
                if (!all) {
                    all = box;
                } else {
                    all->add(box->left, box->top);
                    all->add(box->right, box->bottom);
                }
            }
        }
    }
    if (!all) return std::nullopt;
    const auto down = [](double v) {
        const auto at = static_cast<std::uint32_t>(std::max(0.0, std::floor(v)));
        return at / REGION_GRID * REGION_GRID;
    };
    const auto up = [](double v, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 0.0, static_cast<double>(limit)));
    };
    const std::uint32_t left = std::min(down(all->left), width), top = std::min(down(all->top), height);
    const std::uint32_t right = up(all->right, width), bottom = up(all->bottom, height);
    if (right <= left || bottom <= top) return std::nullopt;
    const PictureRegion region{left, top, right - left, bottom - top};
    if (static_cast<double>(region.width) * region.height > LARGEST_REGION_SHARE * width * height) return whole;
    return CodeRegion{region, sets};
}

}  // namespace lumo
