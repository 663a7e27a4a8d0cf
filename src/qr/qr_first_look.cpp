#include "qr/qr_first_look.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "qr/qr_decoder_work.hpp"
#include "qr/qr_marks.hpp"

namespace lumo {

namespace {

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
// A region this large a share of the picture saves little: the picture is read whole.
constexpr double LARGEST_REGION_SHARE = 0.6;

struct Box {
    double left, top, right, bottom;
    void add(double x, double y) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
};

// Grows `all` to cover `box` as well; `box` alone when there was none.
void cover(std::optional<Box>& all, const Box& box) {
    if (!all) {
        all = box;
        return;
    }
    all->add(box.left, box.top);
    all->add(box.right, box.bottom);
}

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
    double nearest = 0;                // the shortest side, in the largest mark's modules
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
    set.nearest = std::min({ab, ac, bc}) / std::max({a.module, b.module, c.module});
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

// A code's marks seen straight on are at least 14 modules apart (version 1); modules measured across a
// blurred mark come out up to a fifth too large, and a slant shortens a side.
constexpr double STRAIGHT_ON_NEAREST_MODULES = 10;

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
std::optional<std::vector<MarkSet>> busy_sets(const std::vector<Mark>& marks, int width, int height,
                                              std::uint64_t most_steps) {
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
    std::uint64_t steps = 0;  // marks weighed, counted against most_steps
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
            steps += 8 * static_cast<std::uint64_t>(ring) + 1;  // the ring's cells
            cells.each_in_ring(corner.x, corner.y, ring, [&](std::size_t i) {
                ++steps;
                if (i == b || !alike(marks[i], corner)) return;
                const double dx = marks[i].x - corner.x, dy = marks[i].y - corner.y;
                const double distance = std::hypot(dx, dy);
                if (distance < SAME_MARK_MODULES * corner.module) return;
                pending.push_back(Seen{i, distance, std::atan2(dy, dx)});
            });
            std::sort(pending.begin(), pending.end(),
                      [](const Seen& l, const Seen& r) { return l.distance > r.distance; });
            steps += pending.size();
            if (steps > most_steps) return std::nullopt;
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
        if (steps > most_steps) return std::nullopt;
        for (std::size_t i = 0; i < visible.size(); ++i) {
            steps += visible.size() - i;
            if (steps > most_steps) return std::nullopt;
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
                    ++steps;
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
    // Those whose marks are as far apart as a code's seen straight on first: a wall's windows next to each
    // other make countless small sets that only a steep slant could make a code of. Then those of marks
    // unlike the scene's: a busy scene's look-alikes are mostly of one size, and a code shown in front of it
    // seldom has modules of just their size. Then those of marks the look's own test takes (a textured
    // scene's grain passes only the decoder's looser one), then the best-shaped (a code's three marks make
    // a right isosceles triangle), as many as may be read.
    const auto like_scene = [usual](const MarkSet& set) {
        return set.smallest <= UNLIKE_SCENE_RATIO * usual && set.largest * UNLIKE_SCENE_RATIO >= usual;
    };
    const auto close = [](const MarkSet& set) { return set.nearest < STRAIGHT_ON_NEAREST_MODULES; };
    std::sort(sets.begin(), sets.end(), [&](const MarkSet& l, const MarkSet& r) {
        return std::tuple{close(l), like_scene(l), l.loose_marks, l.shape} <
               std::tuple{close(r), like_scene(r), r.loose_marks, r.shape};
    });
    if (sets.size() > MOST_BUSY_PARTS) sets.resize(MOST_BUSY_PARTS);
    return sets;
}

// What the busy path costs, counted in the time of one of the decoder's pairings of three finder patterns
// (50 to 75 ns), so that a frame takes the same path however loaded the machine is: a step of busy_sets (a
// cell or a mark looked at from a corner, a pair of marks weighed as a code's corners), a pixel of the
// decoder's read of a part (the copy hiding marks, its binarizer and row scan), a pixel of its read of the
// whole picture (both its passes, less the pairings counted on their own).
constexpr double STEP_PAIRINGS = 0.5;
constexpr double PART_PIXEL_READ_PAIRINGS = 0.4;
constexpr double PIXEL_READ_PAIRINGS = 0.3;
// The pairing of a busy picture's marks gives up once it has cost this share of the whole picture's read,
// which is then read after all at no more than that share over reading it at once; its parts are read only
// when they cost at most the other share. A wall of look-alikes that the decoder pairs by the million
// costs the busy path a hundredth of that; one whose windows the decoder mostly turns down is read whole.
constexpr double MOST_BUSY_SETS_SHARE = 0.03;
constexpr double MOST_BUSY_PARTS_SHARE = 0.5;
// The fewest steps busy_sets takes on a picture with marks enough to be read in parts: a wall of 1,600
// look-alikes takes 3.6 million.
constexpr double LEAST_BUSY_STEPS = 1e6;
// A quarter of the picture holds about a quarter of the decoder's finder patterns and a sixty-fourth of its
// pairings; eight times that, for a scene more crowded away from its middle.
constexpr double MIDDLE_PAIRINGS_SCALE = 64 * 8;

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

// Two marks of like size, one of them passing the look's own test, this many of the larger's modules apart
// at most, may be two of the three of a small code (a clock code's span about 20 modules, a payload's up
// to 40, more when seen at a slant).
constexpr double PAIR_FARTHEST_MODULES = 60;
// Where the third mark of such a pair lies: across from either end of it as far as it is long, when it is
// one of the code's sides, or nearer, when it is the code's diagonal.
constexpr double PAIR_THIRD_MARK_REACH = 1.0;

// Around every pair of marks that could be two of a code's three, the part of the picture where that code
// could lie; none when no two marks could be.
std::optional<Box> codes_of_pairs(const std::vector<Mark>& marks) {
    std::optional<Box> all;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        for (std::size_t j = i + 1; j < marks.size(); ++j) {
            const Mark &a = marks[i], &b = marks[j];
            if (!(a.sure || b.sure) || !alike(a, b)) continue;
            const double smallest = std::min(a.module, b.module);
            const double largest = std::max(a.module_max, b.module_max);
            const double apart = std::hypot(a.x - b.x, a.y - b.y);
            if (apart < MARKS_NEAREST_MODULES * smallest || apart > PAIR_FARTHEST_MODULES * largest) continue;
            const double reach = PAIR_THIRD_MARK_REACH * apart + MARGIN_MODULES * largest + MARGIN_PIXELS;
            cover(all, Box{std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                           std::max(a.y, b.y) + reach});
        }
    }
    return all;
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
    if (sure_marks >= LEAST_SURE_MARKS_READ_IN_PARTS &&
        static_cast<double>(sure_marks) >=
            LEAST_SURE_SHARE_READ_IN_PARTS * static_cast<double>(marks.size())) {
        const double pixels_read = PIXEL_READ_PAIRINGS * static_cast<double>(std::uint64_t{width} * height);
        // Counting the decoder's pairings costs a fifth of its read of a picture it pairs little of: the
        // middle quarter of the picture tells first whether the busy path could pay at all.
        const Grey middle{
            grey.data + grey.stride * static_cast<std::size_t>(grey.height / 4) + grey.width / 4,
            grey.width / 2, grey.height / 2, grey.stride};
        // Where the decoder's work cannot be counted, the picture is read whole: no code is lost, only time.
        if (middle.width >= SMALLEST_BINARIZED_SIDE && middle.height >= SMALLEST_BINARIZED_SIDE) {
            const auto middle_pairings = decoder_pairings(middle);
            if (!middle_pairings ||
                MIDDLE_PAIRINGS_SCALE * static_cast<double>(*middle_pairings) + pixels_read <
                    LEAST_BUSY_STEPS * STEP_PAIRINGS / MOST_BUSY_SETS_SHARE)
                return whole;
        }
        // The decoder's read of the whole picture, in the time of one of its pairings.
        const auto found_patterns = decoder_patterns(grey);
        if (!found_patterns) return whole;
        const std::vector<DecoderPattern>& patterns = *found_patterns;
        std::vector<int> sizes;
        for (const DecoderPattern& pattern : patterns) sizes.push_back(pattern.size);
        const double whole_read = static_cast<double>(decoder_pairings(sizes)) + pixels_read;
        const auto sets =
            busy_sets(marks, grey.width, grey.height,
                      static_cast<std::uint64_t>(MOST_BUSY_SETS_SHARE * whole_read / STEP_PAIRINGS));
        if (!sets) return whole;
        if (sets->empty()) return std::nullopt;
        CodeRegion busy{PictureRegion{0, 0, width, height}, sets->size(), {}, {}};
        double parts_read = 0;
        for (const MarkSet& set : *sets) {
            if (auto part = region_of(set.box)) {
                BusyPart busy_part{*part, set.middle, set.points, marks_to_hide(marks, set, *part)};
                // The decoder pairs the patterns it finds in the part but for those hidden from it.
                sizes.clear();
                for (const DecoderPattern& pattern : patterns) {
                    const auto in = [&](const PictureRegion& r) {
                        return pattern.x >= r.left && pattern.x < r.left + r.width && pattern.y >= r.top &&
                               pattern.y < r.top + r.height;
                    };
                    if (in(*part) && std::none_of(busy_part.hidden.begin(), busy_part.hidden.end(), in))
                        sizes.push_back(pattern.size);
                }
                parts_read += PART_PIXEL_READ_PAIRINGS *
                                  static_cast<double>(std::uint64_t{part->width} * part->height) +
                              static_cast<double>(decoder_pairings(sizes));
                busy.busy_parts.push_back(std::move(busy_part));
            }
        }
        if (busy.busy_parts.empty()) return std::nullopt;
        if (parts_read > MOST_BUSY_PARTS_SHARE * whole_read) return whole;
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
                cover(all, set->box);
            }
        }
    }
    if (!all) {
        // No three marks, but two may be two of a code's three whose third the look turned down and the
        // decoder takes: the decoder finds its patterns on its own binarized picture, and crosses a small
        // code's mark, its rings smeared by blur and compression, from a centre of its own. Among a dark
        // scene's specks such a pair is all the look sees of a phone's code; the part where that code could
        // lie is read, expecting no set of three there, which costs a share of reading the whole picture.
        all = codes_of_pairs(marks);
        if (!all) return std::nullopt;
    }
    const auto region = region_of(*all);
    if (!region) return std::nullopt;
    if (static_cast<double>(region->width) * region->height > LARGEST_REGION_SHARE * width * height)
        return whole;
    return CodeRegion{*region, middles.size(), std::move(middles), {}};
}

}  // namespace lumo
