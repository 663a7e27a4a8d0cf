#include "qr/qr_marks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

// A function built twice, for the processors the program is built for and for those with 256-bit vector
// instructions, the right one chosen when the program loads.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMO_ALSO_FOR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LUMO_ALSO_FOR_WIDE_VECTORS
#endif

namespace lumo {

namespace {

// The decoder looks for finder patterns along every third row; the look does the same.
constexpr int ROW_STEP = 3;

// A finder pattern crossed through its centre: dark, light, dark three times as wide, light, dark.
constexpr std::array<double, 5> FINDER_RUNS = {1, 1, 3, 1, 1};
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

// Whether five runs of a crossing make a finder pattern: each off the pattern by at most the crossings'
// tolerance, |run - F total / 7| <= 0.8 total / 7 + 1, here times 35 to stay in whole numbers.
bool crossing_finder_runs(const std::array<int, 5>& runs) {
    static_assert(FINDER_MODULES == 7 && CROSSING_TOLERANCE.modules == 0.8 &&
                  CROSSING_TOLERANCE.pixels == 1.0);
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
        const int r0 = at[1] - at[0], r1 = at[2] - at[1], r2 = at[3] - at[2], r3 = at[4] - at[3],
                  r4 = at[5] - at[4];
        const int total = at[5] - at[0];
        fits[j] = static_cast<std::uint8_t>((total >= SMALLEST_FINDER_PIXELS) &
                                            (r2 >= SMALLEST_FINDER_CENTRE_PIXELS) &
                                            row_finder_runs(r0, r1, r2, r3, r4, total));
    }
}

// Half of a whole number, rounded half away from zero.
constexpr int rounded_half(int twice) {
    return twice >= 0 ? (twice + 1) / 2 : -((1 - twice) / 2);
}
static_assert(rounded_half(3) == 2 && rounded_half(-3) == -2 && rounded_half(4) == 2 &&
              rounded_half(-4) == -2 && rounded_half(0) == 0);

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
    Line{1, 0, 0, 1, 2}, Line{1, 0, 0, -1, 2},                                              // the diagonals
    Line{1, 0, 0, 1, 1}, Line{0, 1, 1, 0, 1},  Line{1, 0, 0, -1, 1}, Line{0, 1, -1, 0, 1},  // between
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
        sides[side].limit =
            std::min(room(line.major_x, line.major_y), SLOPE_HALVES == 2 ? minor_room : 2 * minor_room);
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
        const int count =
            side == 0 ? line.ahead(at + steps[side], dark, most) : line.back(at - steps[side], dark, most);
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
        const double allowed =
            SYMMETRY_TOLERANCE_PIXELS + SYMMETRY_TOLERANCE_MODULES * slanted->total / FINDER_MODULES;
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

}  // namespace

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
            const std::uint8_t* __restrict row =
                grey.data + static_cast<std::size_t>(y * LAYER_FACTOR + ty) * grey.stride;
            std::uint16_t* __restrict to = sums.data();
            for (std::size_t x = 0; x < count; ++x) to[x] = static_cast<std::uint16_t>(to[x] + row[x]);
        }
        {
            const std::uint16_t* __restrict from = sums.data();
            std::uint16_t* __restrict to = triples.data();
            for (std::size_t x = 0; x + 2 < count; ++x)
                to[x] = static_cast<std::uint16_t>(from[x] + from[x + 1] + from[x + 2] +
                                                   LAYER_FACTOR * LAYER_FACTOR / 2);
        }
        for (int x = 0; x < width; ++x) picked[x] = triples[static_cast<std::size_t>(LAYER_FACTOR) * x];
        const std::uint16_t* __restrict from = picked.data();
        std::uint8_t* __restrict out = layer.data() + static_cast<std::size_t>(y) * width;
        // sum / 9 for sums up to 9 x 255 + 4, without a division.
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(from[x]) * 7282u) >> 16);
    }
    return layer;
}

}  // namespace lumo
