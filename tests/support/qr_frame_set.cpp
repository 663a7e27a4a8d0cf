#include "support/qr_frame_set.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace lumo::test {

namespace {

constexpr int QUIET_MODULES = 4;
constexpr int SUBSAMPLES = 4;  // per pixel side: the sensor averages what falls on a pixel

struct Point {
    double x = 0;
    double y = 0;
};

// The projective map of the unit square onto a quadrangle (corners in the order (0,0), (1,0), (1,1),
// (0,1)), inverted, so that each pixel can ask which spot of the code it sees.
class QuadToSquare {
public:
    explicit QuadToSquare(const std::array<Point, 4>& q) {
        // Square to quadrangle, after Heckbert.
        const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
        const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
        double a, b, c, d, e, f, g, h;
        if (std::abs(sx) < 1e-12 && std::abs(sy) < 1e-12) {
            a = q[1].x - q[0].x, b = q[2].x - q[1].x, c = q[0].x;
            d = q[1].y - q[0].y, e = q[2].y - q[1].y, f = q[0].y;
            g = 0, h = 0;
        } else {
            const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
            const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
            const double den = dx1 * dy2 - dx2 * dy1;
            g = (sx * dy2 - dx2 * sy) / den;
            h = (dx1 * sy - sx * dy1) / den;
            a = q[1].x - q[0].x + g * q[1].x, b = q[3].x - q[0].x + h * q[3].x, c = q[0].x;
            d = q[1].y - q[0].y + g * q[1].y, e = q[3].y - q[0].y + h * q[3].y, f = q[0].y;
        }
        // Forward: x = (a u + b v + c) / (g u + h v + 1), y = (d u + e v + f) / (g u + h v + 1).
        // The inverse is the adjugate of that matrix.
        m_ = {e - f * h, c * h - b, b * f - c * e,  //
              f * g - d, a - c * g, c * d - a * f,  //
              d * h - e * g, b * g - a * h, a * e - b * d};
    }

    Point operator()(double x, double y) const {
        const double w = m_[6] * x + m_[7] * y + m_[8];
        return {(m_[0] * x + m_[1] * y + m_[2]) / w, (m_[3] * x + m_[4] * y + m_[5]) / w};
    }

private:
    std::array<double, 9> m_{};
};

// The corners of the code's quiet zone in the frame.
std::array<Point, 4> filmed_corners(const FilmedQr& code, int modules) {
    const double half = (modules + 2 * QUIET_MODULES) * code.module_px / 2;
    const double turn = code.turn_deg * std::numbers::pi / 180;
    // The top edge leans away: shorter by the tilt, and a little lower, as a leaning screen looks.
    const std::array<Point, 4> flat = {Point{-half * (1 - code.tilt), -half * (1 - code.tilt / 2)},
                                       Point{half * (1 - code.tilt), -half * (1 - code.tilt / 2)},
                                       Point{half, half}, Point{-half, half}};
    std::array<Point, 4> turned;
    for (std::size_t i = 0; i < 4; ++i) {
        turned[i] = {code.centre_x + flat[i].x * std::cos(turn) - flat[i].y * std::sin(turn),
                     code.centre_y + flat[i].x * std::sin(turn) + flat[i].y * std::cos(turn)};
    }
    return turned;
}

void draw_code(GreyFrame& frame, const FilmedQr& code) {
    const QrMatrix matrix = encode_qr(code.content);
    const int side = matrix.size + 2 * QUIET_MODULES;
    const auto corners = filmed_corners(code, matrix.size);
    const QuadToSquare to_code(corners);
    double left = frame.width, right = 0, top = frame.height, bottom = 0;
    for (const Point& p : corners) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    const auto clamp_to = [](double v, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    for (std::uint32_t y = clamp_to(top, frame.height); y < clamp_to(bottom + 1, frame.height); ++y) {
        for (std::uint32_t x = clamp_to(left, frame.width); x < clamp_to(right + 1, frame.width); ++x) {
            int covered = 0;
            int sum = 0;
            for (int sy = 0; sy < SUBSAMPLES; ++sy) {
                for (int sx = 0; sx < SUBSAMPLES; ++sx) {
                    const Point at = to_code(x + (sx + 0.5) / SUBSAMPLES, y + (sy + 0.5) / SUBSAMPLES);
                    if (at.x < 0 || at.x >= 1 || at.y < 0 || at.y >= 1) continue;
                    ++covered;
                    const int mx = static_cast<int>(at.x * side) - QUIET_MODULES;
                    const int my = static_cast<int>(at.y * side) - QUIET_MODULES;
                    const bool dark = mx >= 0 && my >= 0 && mx < matrix.size && my < matrix.size && matrix.at(mx, my);
                    sum += dark ? code.dark : code.light;
                }
            }
            if (covered == 0) continue;
            std::uint8_t& pixel = frame.pixels[std::size_t{y} * frame.width + x];
            const int whole = SUBSAMPLES * SUBSAMPLES;
            pixel = static_cast<std::uint8_t>((sum + pixel * (whole - covered) + whole / 2) / whole);
        }
    }
}

// A box blur run three times over rows and columns, close to a Gaussian of that radius.
void blur(GreyFrame& frame, int radius) {
    if (radius <= 0) return;
    const auto pass = [&](std::uint32_t lines, std::uint32_t length, std::size_t line_step, std::size_t step) {
        std::vector<int> line(length);
        for (std::uint32_t l = 0; l < lines; ++l) {
            for (std::uint32_t i = 0; i < length; ++i) line[i] = frame.pixels[l * line_step + i * step];
            for (std::uint32_t i = 0; i < length; ++i) {
                int sum = 0, count = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const auto j = static_cast<std::int64_t>(i) + k;
                    if (j < 0 || j >= static_cast<std::int64_t>(length)) continue;
                    sum += line[static_cast<std::size_t>(j)];
                    ++count;
                }
                frame.pixels[l * line_step + i * step] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(frame.height, frame.width, frame.width, 1);
        pass(frame.width, frame.height, 1, frame.width);
    }
}

// A measure as the frame names show it: 1.5, 2, 22.5.
std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

GreyFrame draw_frame(const FrameRecipe& recipe) {
    GreyFrame frame{recipe.width, recipe.height, {}};
    fill_background(frame, recipe.background);
    for (const FilmedQr& code : recipe.codes) draw_code(frame, code);
    blur(frame, recipe.blur_px);
    return frame;
}

std::vector<FrameRecipe> qr_frame_set() {
    using B = Background;
    const std::string clock = "1700000000123-7";
    const std::string scene = "5,1700000000123,sceneName,Kitchen";
    const std::string payload =
        "5,1700000000123,productionName,Night Shoot\n5,1700000000123,sceneName,Kitchen\n"
        "5,1700000000123,takeNumber,12\n5,1700000000123,operatorName,Ana";
    std::vector<FrameRecipe> set;
    const auto add = [&set](std::string name, B background, std::vector<FilmedQr> codes, int blur_px = 0) {
        set.push_back(FrameRecipe{std::move(name), 1080, 608, background, std::move(codes), blur_px});
    };

    // Module sizes, from what a 1080-wide frame can barely resolve to a code filling most of its height.
    for (const double module : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 10.0, 16.0}) {
        add("module " + shown(module) + " px, texture", B::Texture,
            {{clock, 540, 304, module}});
    }
    for (const double module : {1.0, 1.25, 1.5}) {
        add("module " + shown(module) + " px, white", B::White, {{clock, 540, 304, module}});
    }
    add("module 2 px, long payload, photo", B::Photo, {{payload, 600, 300, 2.0}});
    add("module 3 px, long payload, photo", B::Photo, {{payload, 600, 300, 3.0}});

    // Turned codes.
    for (const double turn : {10.0, 22.5, 30.0, 45.0}) {
        add("turned " + shown(turn) + " deg, module 4 px, texture", B::Texture,
            {{scene, 400, 300, 4, turn}});
        add("turned " + shown(turn) + " deg, module 2.5 px, photo", B::Photo,
            {{clock, 700, 320, 2.5, turn}});
    }
    // Tilted in perspective, alone and with a turn.
    add("tilted 0.2, module 5 px, texture", B::Texture, {{scene, 540, 300, 5, 0, 0.2}});
    add("tilted 0.4, module 5 px, photo", B::Photo, {{scene, 540, 300, 5, 0, 0.4}});
    add("tilted 0.3 turned 30 deg, module 4 px, photo", B::Photo, {{clock, 540, 300, 4, 30, 0.3}});
    add("tilted 0.25 turned 45 deg, module 2.5 px, texture", B::Texture, {{clock, 540, 300, 2.5, 45, 0.25}});

    // Blurred.
    for (const int radius : {1, 2, 3}) {
        add("blur " + std::to_string(radius) + ", module 4 px, texture", B::Texture, {{scene, 540, 300, 4}}, radius);
        add("blur " + std::to_string(radius) + ", module 8 px, photo", B::Photo, {{clock, 540, 300, 8}}, radius);
    }
    add("blur 1, module 2 px, photo", B::Photo, {{clock, 540, 300, 2}}, 1);

    // Low contrast: a dim screen, or one washed out by the room's light.
    add("contrast 100/150, module 4 px, texture", B::Texture, {{scene, 540, 300, 4, 0, 0, 100, 150}});
    add("contrast 110/140, module 6 px, photo", B::Photo, {{clock, 540, 300, 6, 0, 0, 110, 140}});
    add("contrast 90/130 turned 20 deg, module 3 px, photo", B::Photo, {{scene, 540, 300, 3, 20, 0, 90, 130}});
    add("contrast 120/135, module 5 px, photo", B::Photo, {{clock, 540, 300, 5, 0, 0, 120, 135}});
    add("contrast 100/150 blur 2, module 5 px, texture", B::Texture, {{clock, 540, 300, 5, 0, 0, 100, 150}}, 2);
    // A code filling the frame's height, soft and faint: its modules outgrow the binarizer's blocks.
    add("contrast 90/160 blur 5, module 20 px, photo", B::Photo, {{clock, 540, 304, 20, 0, 0, 90, 160}}, 5);
    add("contrast 110/150 blur 8 turned 10 deg, module 16 px, texture", B::Texture,
        {{clock, 540, 304, 16, 10, 0, 110, 150}}, 8);

    // Several codes in one frame.
    add("two clock codes, module 3 and 5 px, texture", B::Texture,
        {{"1000-3", 250, 300, 3}, {"2000-4", 800, 300, 5, 15}});
    add("clock code and payload, photo", B::Photo, {{"900-5", 200, 200, 4}, {scene, 750, 350, 3, 10}});
    add("three codes of three sizes, photo", B::Photo,
        {{"1-1", 150, 150, 2}, {"22-2", 500, 300, 4, 30}, {"333-3", 900, 350, 7, 0, 0.2}});
    add("code whose quiet zone the frame edge cuts, and another, texture", B::Texture,
        {{"4444-4", 1030, 300, 4}, {"55555-5", 400, 300, 4}});

    // Other frame shapes: a portrait video and a still.
    set.push_back(FrameRecipe{"portrait 1080x1920, module 5 px turned 15 deg, photo", 1080, 1920, B::Photo,
                              {{scene, 540, 1200, 5, 15, 0.15}}, 1});
    set.push_back(FrameRecipe{"still 1024x683, module 3 px, photo", 1024, 683, B::Photo, {{clock, 300, 500, 3}}, 0});

    // Frames without any code, which most frames of a shoot are.
    add("no code, texture", B::Texture, {});
    add("no code, photo", B::Photo, {});
    add("no code, white", B::White, {});
    add("no code, blurred photo", B::Photo, {}, 2);
    return set;
}

}  // namespace lumo::test
