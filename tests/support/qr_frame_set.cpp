#include "support/qr_frame_set.hpp"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

#include "base/text.hpp"

// The JPEG coder is compiled here, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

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
    if (code.lean_deg != 0 || code.distance != 0) {
        // Turned in its own plane, then leaning back about the frame's horizontal axis, and seen through
        // a pinhole as far away as `distance` code widths: each point shrinks by that distance over its own.
        const double lean = code.lean_deg * std::numbers::pi / 180;
        const double away = code.distance * 2 * half;
        std::array<Point, 4> seen;
        const std::array<Point, 4> flat = {Point{-half, -half}, Point{half, -half}, Point{half, half},
                                           Point{-half, half}};
        for (std::size_t i = 0; i < 4; ++i) {
            const double x = flat[i].x * std::cos(turn) - flat[i].y * std::sin(turn);
            const double y = flat[i].x * std::sin(turn) + flat[i].y * std::cos(turn);
            const double depth = y * std::sin(lean);
            const double scale = away > 0 ? away / (away + depth) : 1;
            seen[i] = {code.centre_x + x * scale, code.centre_y + y * std::cos(lean) * scale};
        }
        return seen;
    }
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

// A box blur run three times over rows and columns, close to a Gaussian of that radius; near the
// picture's edges each pixel is the mean of the part of its box that is inside.
void blur(GreyFrame& frame, int radius) {
    if (radius <= 0) return;
    const auto pass = [&](std::uint32_t lines, std::uint32_t length, std::size_t line_step, std::size_t step) {
        std::vector<int> line(length);
        const auto n = static_cast<std::int64_t>(length);
        for (std::uint32_t l = 0; l < lines; ++l) {
            for (std::uint32_t i = 0; i < length; ++i) line[i] = frame.pixels[l * line_step + i * step];
            // A running sum over the box [i - radius, i + radius], kept inside the line.
            int sum = 0;
            for (std::int64_t j = 0; j < std::min<std::int64_t>(radius, n); ++j)
                sum += line[static_cast<std::size_t>(j)];
            for (std::int64_t i = 0; i < n; ++i) {
                if (i + radius < n) sum += line[static_cast<std::size_t>(i + radius)];
                if (i - radius - 1 >= 0) sum -= line[static_cast<std::size_t>(i - radius - 1)];
                const auto count =
                    static_cast<int>(std::min(i + radius, n - 1) - std::max<std::int64_t>(i - radius, 0) + 1);
                frame.pixels[l * line_step + static_cast<std::size_t>(i) * step] =
                    static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(frame.height, frame.width, frame.width, 1);
        pass(frame.width, frame.height, 1, frame.width);
    }
}

void add_glare(GreyFrame& frame, const Glare& glare) {
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const double off = std::hypot(x + 0.5 - glare.x, y + 0.5 - glare.y) / glare.radius;
            if (off >= 1) continue;
            std::uint8_t& pixel = frame.pixels[std::size_t{y} * frame.width + x];
            pixel =
                static_cast<std::uint8_t>(std::clamp(pixel + glare.strength * (1 - off * off), 0.0, 255.0));
        }
    }
}

void add_noise(GreyFrame& frame, int amplitude) {
    if (amplitude <= 0) return;
    std::uint32_t state = 987654321u;
    for (auto& pixel : frame.pixels) {
        state = state * 1664525u + 1013904223u;
        const int offset =
            static_cast<int>((state >> 8) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
        pixel = static_cast<std::uint8_t>(std::clamp(pixel + offset, 0, 255));
    }
}

void compress_as_jpeg(GreyFrame& frame, int quality) {
    if (quality <= 0) return;
    std::vector<unsigned char> jpeg;
    const auto append = [](void* to, void* data, int size) {
        auto* bytes = static_cast<unsigned char*>(data);
        static_cast<std::vector<unsigned char>*>(to)->insert(
            static_cast<std::vector<unsigned char>*>(to)->end(), bytes, bytes + size);
    };
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    if (!stbi_write_jpg_to_func(append, &jpeg, w, h, 1, frame.pixels.data(), quality)) {
        throw std::runtime_error("cannot compress the frame as JPEG");
    }
    int got_w = 0, got_h = 0, channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &got_w, &got_h, &channels, 1);
    if (decoded == nullptr || got_w != w || got_h != h) {
        stbi_image_free(decoded);
        throw std::runtime_error("cannot decode the frame's JPEG");
    }
    std::copy_n(decoded, frame.pixels.size(), frame.pixels.begin());
    stbi_image_free(decoded);
}

// A well-mixed hash of a window's place and the wall's seed, for each window's own look.
std::uint64_t mixed(std::uint64_t a, std::uint64_t b, std::uint64_t seed) {
    std::uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ (a + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
    h ^= (b + 0x85EBCA77C2B2AE63ull) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

// A share in [0, 1) taken from a hash's bits.
double share(std::uint64_t hash, int shift) {
    return static_cast<double>((hash >> shift) & 0xFFFF) / 65536.0;
}

void draw_window_wall(GreyFrame& frame, const WindowWall& wall) {
    constexpr int WALL_SUBSAMPLES = 3;
    const double f = frame.width;  // the lens: about 53 degrees across the frame
    const double cx = frame.width / 2.0, cy = frame.height / 2.0;
    const double yaw = wall.yaw_deg * std::numbers::pi / 180, pitch = wall.pitch_deg * std::numbers::pi / 180;
    const double roll = wall.roll_deg * std::numbers::pi / 180;
    // The wall's axes and normal: turned by the yaw about the vertical, then by the pitch about its own
    // horizontal. It passes through the spot the frame's centre sees, at the lens's distance, so that
    // one unit on it is a pixel there when seen straight on.
    const std::array<double, 3> across = {std::cos(yaw), 0, std::sin(yaw)};
    const std::array<double, 3> up = {-std::sin(yaw) * std::sin(pitch), std::cos(pitch),
                                      std::cos(yaw) * std::sin(pitch)};
    const std::array<double, 3> normal = {across[1] * up[2] - across[2] * up[1],
                                          across[2] * up[0] - across[0] * up[2],
                                          across[0] * up[1] - across[1] * up[0]};
    const double reach = normal[2] * f;  // the normal against the point (0, 0, f)
    // The pitch in wall units that shows as `window_px` pixels at the centre, where a unit across the wall
    // looks cos(yaw) pixels wide.
    const double pitch_u = wall.window_px / std::max(0.2, std::cos(yaw));
    const double pitch_v = pitch_u * wall.aspect;
    // Per wall: the wall between windows, the frame's ring, the glass, and the pane, as shares of a window.
    const std::uint64_t look = mixed(0, 0, wall.seed);
    const double pier = 0.08 + 0.12 * share(look, 0), ring = 0.07 + 0.08 * share(look, 16);
    const double glass = 0.06 + 0.1 * share(look, 32);
    const int wall_grey = 90 + static_cast<int>(110 * share(look, 48));
    struct Square {
        double u, v, side;
    };
    std::vector<Square> squares;
    for (int i = 0; i < wall.squares; ++i) {
        const std::uint64_t h = mixed(1000 + i, 7, wall.seed);
        const double side = pitch_u * (2.5 + 3 * share(h, 0));
        squares.push_back({(share(h, 16) - 0.5) * 0.8 * frame.width / std::max(0.2, std::cos(yaw)),
                           (share(h, 32) - 0.5) * 0.8 * frame.height, side});
    }
    const auto grey_at = [&](double u, double v) -> int {
        for (const Square& s : squares) {
            // Seven modules and a light one around them.
            const double mx = (u - s.u) / s.side * 9 - 1, my = (v - s.v) / s.side * 9 - 1;
            if (mx < -1 || my < -1 || mx >= 8 || my >= 8) continue;
            const bool inside = mx >= 0 && my >= 0 && mx < 7 && my < 7;
            const bool ring_module = inside && (mx < 1 || my < 1 || mx >= 6 || my >= 6);
            const bool centre = mx >= 2 && my >= 2 && mx < 5 && my < 5;
            return ring_module || centre ? 25 : 215;
        }
        const double cu = std::floor(u / pitch_u), cv = std::floor(v / pitch_v);
        const double fu = u / pitch_u - cu, fv = v / pitch_v - cv;
        const auto window = mixed(static_cast<std::uint64_t>(static_cast<std::int64_t>(cu)),
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(cv)), wall.seed);
        // How far in from the window's edge, in shares of the window, the smaller of the two ways.
        const double in = std::min({fu, 1 - fu, fv * wall.aspect, (1 - fv) * wall.aspect});
        if (in < pier / 2) return wall_grey;
        if (in < pier / 2 + ring) return 20 + static_cast<int>(40 * share(window, 0));
        if (in < pier / 2 + ring + glass) return 150 + static_cast<int>(90 * share(window, 16));
        // Some windows are lit, some show a blind; most a dark pane.
        const double kind = share(window, 32);
        if (kind < 0.12) return 200 + static_cast<int>(50 * share(window, 48));
        if (kind < 0.2) return static_cast<int>(fv * 8) % 2 ? 60 : 170;
        return 25 + static_cast<int>(60 * share(window, 48));
    };
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            int sum = 0, seen = 0;
            for (int sy = 0; sy < WALL_SUBSAMPLES; ++sy) {
                for (int sx = 0; sx < WALL_SUBSAMPLES; ++sx) {
                    const double px = x + (sx + 0.5) / WALL_SUBSAMPLES - cx,
                                 py = y + (sy + 0.5) / WALL_SUBSAMPLES - cy;
                    // The ray through the sample, the camera held askew.
                    const double rx = px * std::cos(roll) - py * std::sin(roll);
                    const double ry = px * std::sin(roll) + py * std::cos(roll);
                    const double towards = normal[0] * rx + normal[1] * ry + normal[2] * f;
                    if (towards * reach <= 0) continue;  // past the wall's horizon: the sky
                    const double t = reach / towards;
                    const double hx = t * rx, hy = t * ry, hz = t * f - f;
                    const double u = hx * across[0] + hy * across[1] + hz * across[2];
                    const double v = hx * up[0] + hy * up[1] + hz * up[2];
                    sum += grey_at(u, v);
                    ++seen;
                }
            }
            if (seen == 0) continue;
            std::uint8_t& pixel = frame.pixels[std::size_t{y} * frame.width + x];
            const int whole = WALL_SUBSAMPLES * WALL_SUBSAMPLES;
            pixel = static_cast<std::uint8_t>((sum + pixel * (whole - seen) + whole / 2) / whole);
        }
    }
}

// A measure as the frame names show it: 1.5, 2, 22.5.
// A light as the sensor sees it, added to what is behind it: a round spot of the brightness at its
// middle, `rx` by `ry` pixels to where it has faded to a tenth.
void add_light(GreyFrame& frame, double x, double y, double rx, double ry, double brightness) {
    rx = std::max(rx, 0.35), ry = std::max(ry, 0.35);
    const int x0 = std::max(0, static_cast<int>(std::floor(x - rx))),
              x1 = static_cast<int>(std::ceil(x + rx));
    const int y0 = std::max(0, static_cast<int>(std::floor(y - ry))),
              y1 = static_cast<int>(std::ceil(y + ry));
    for (int py = y0; py <= std::min(y1, static_cast<int>(frame.height) - 1); ++py) {
        for (int px = x0; px <= std::min(x1, static_cast<int>(frame.width) - 1); ++px) {
            const double dx = (px + 0.5 - x) / rx, dy = (py + 0.5 - y) / ry;
            const double d2 = dx * dx + dy * dy;
            if (d2 >= 1.6) continue;
            std::uint8_t& pixel = frame.pixels[static_cast<std::size_t>(py) * frame.width + px];
            pixel = static_cast<std::uint8_t>(std::min(255.0, pixel + brightness * std::exp(-2.3 * d2)));
        }
    }
}

void draw_dark_scene(GreyFrame& frame, const DarkScene& scene) {
    std::mt19937_64 random(scene.seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const double s = scene.scale;
    const double w = frame.width, h = frame.height;
    // As many points as a 1080 x 608 frame would hold, for the frame's size.
    const double area = w * h / (1080.0 * 608.0 * s * s);
    const auto points = [&](double low, double high) { return static_cast<int>(uniform(low, high) * area); };
    // The night behind the lights: dark, a little lighter towards the bottom, never quite even.
    const double top_grey = uniform(2, 25), bottom_grey = top_grey + uniform(0, 20);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        const double grey = top_grey + (bottom_grey - top_grey) * y / h;
        std::fill_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * frame.width),
                    frame.width, static_cast<std::uint8_t>(grey));
    }
    // Bright points fewer the brighter: most are faint, a few blaze.
    const auto brightness = [&](double least) {
        return std::min(255.0, least + std::exponential_distribution<double>(1.0 / 60)(random));
    };
    switch (scene.kind) {
        case NightScene::Sky: {
            // Stars, thicker along a band across the sky.
            const double band_y = uniform(0.2, 0.8) * h, band_slope = uniform(-0.5, 0.5),
                         band = uniform(0.1, 0.3) * h;
            for (int i = points(1500, 6000); i > 0; --i) {
                double x = uniform(0, w), y = uniform(0, h);
                if (uniform(0, 1) < 0.5) y = band_y + band_slope * (x - w / 2) + uniform(-1, 1) * band;
                const double r = uniform(0.3, 1.3) * s;
                add_light(frame, x, y, r, r, brightness(40));
            }
            break;
        }
        case NightScene::CityLights: {
            // Buildings' lit windows in rows and columns, street lights with their halos, cars' lights.
            const double skyline = uniform(0.15, 0.45) * h;
            for (double left = 0; left < w;) {
                const double width = uniform(40, 200) * s, top = skyline + uniform(-0.1, 0.2) * h;
                const double pitch_x = uniform(3, 9) * s, pitch_y = uniform(4, 12) * s;
                const double lit = uniform(0.2, 0.7), window = uniform(0.3, 0.7);
                for (double y = top; y < h; y += pitch_y) {
                    for (double x = left + pitch_x / 2; x < left + width; x += pitch_x) {
                        if (uniform(0, 1) > lit) continue;
                        add_light(frame, x, y, pitch_x * window / 2 + 0.3, pitch_y * window / 2 + 0.3,
                                  uniform(60, 220));
                    }
                }
                left += width + uniform(0, 30) * s;
            }
            for (int i = points(40, 200); i > 0; --i) {
                const double x = uniform(0, w), y = uniform(skyline, h), r = uniform(1, 3) * s;
                add_light(frame, x, y, 5 * r, 5 * r, uniform(20, 60));
                add_light(frame, x, y, r, r, 255);
            }
            for (int i = points(100, 600); i > 0; --i) {
                const double r = uniform(0.4, 1.5) * s;
                add_light(frame, uniform(0, w), uniform(skyline, h), r, r, brightness(80));
            }
            break;
        }
        case NightScene::Water: {
            // Glints on dark water, thickest along the path of a light low over it; a shore's lights above.
            const double shore = uniform(0.15, 0.4) * h, path_x = uniform(0.2, 0.8) * w,
                         path = uniform(0.05, 0.25) * w;
            for (int i = points(200, 800); i > 0; --i) {
                const double r = uniform(0.4, 1.5) * s;
                add_light(frame, uniform(0, w), uniform(0, shore), r, r, brightness(50));
            }
            for (int i = points(3000, 12000); i > 0; --i) {
                const double y = uniform(shore, h);
                const double x = uniform(0, 1) < 0.6
                                     ? path_x + uniform(-1, 1) * path * (0.5 + (y - shore) / h)
                                     : uniform(0, w);
                const double near = 0.5 + (y - shore) / (h - shore);
                add_light(frame, x, y, uniform(0.5, 4) * s * near, uniform(0.3, 1) * s * near,
                          brightness(40));
            }
            break;
        }
        case NightScene::LedWall: {
            // A screen of LEDs seen at an angle: a lattice of dots, lit by a picture that runs across it.
            const double pitch = uniform(2.5, 8) * s, turn = uniform(-0.3, 0.3), shear = uniform(-0.3, 0.3);
            const double dot = pitch * uniform(0.25, 0.45);
            const double fx = uniform(0.005, 0.03) / s, fy = uniform(0.005, 0.03) / s,
                         phase = uniform(0, 6.3);
            const double ux = std::cos(turn) * pitch, uy = std::sin(turn) * pitch;
            const double vx = -std::sin(turn) * pitch + shear * pitch, vy = std::cos(turn) * pitch;
            const int reach = static_cast<int>((w + h) / pitch) + 2;
            for (int j = -reach; j <= reach; ++j) {
                for (int i = -reach; i <= reach; ++i) {
                    const double x = w / 2 + i * ux + j * vx, y = h / 2 + i * uy + j * vy;
                    if (x < -pitch || y < -pitch || x > w + pitch || y > h + pitch) continue;
                    const double lit = 0.5 + 0.5 * std::sin(x * fx + phase) * std::cos(y * fy - phase);
                    if (lit < 0.2) continue;
                    add_light(frame, x, y, dot, dot, 255 * lit * uniform(0.7, 1));
                }
            }
            break;
        }
        case NightScene::Glitter: {
            // Specks of every size catching the light, and a few of them flaring into four-pointed stars.
            for (int i = points(8000, 30000); i > 0; --i) {
                const double r = uniform(0.3, 1.6) * s;
                add_light(frame, uniform(0, w), uniform(0, h), r, r, brightness(30));
            }
            for (int i = points(20, 120); i > 0; --i) {
                const double x = uniform(0, w), y = uniform(0, h), arm = uniform(3, 9) * s;
                add_light(frame, x, y, arm, 0.5 * s, 200);
                add_light(frame, x, y, 0.5 * s, arm, 200);
            }
            break;
        }
    }
}

std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

GreyFrame draw_frame(const FrameRecipe& recipe) {
    GreyFrame frame{recipe.width, recipe.height, {}};
    fill_background(frame, recipe.background);
    if (recipe.wall) draw_window_wall(frame, *recipe.wall);
    if (recipe.dark) draw_dark_scene(frame, *recipe.dark);
    for (const FilmedQr& code : recipe.codes) draw_code(frame, code);
    for (const Glare& glare : recipe.camera.glare) add_glare(frame, glare);
    blur(frame, recipe.blur_px);
    add_noise(frame, recipe.camera.noise);
    compress_as_jpeg(frame, recipe.camera.jpeg_quality);
    return frame;
}

std::vector<std::string> whole_frame_qr_texts(const GreyFrame& frame) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::ImageView view(frame.pixels.data(), static_cast<int>(frame.width),
                                static_cast<int>(frame.height), ZXing::ImageFormat::Lum);
    std::vector<std::string> texts;
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        std::string text(result.bytes().begin(), result.bytes().end());
        if (is_valid_utf8(text)) texts.push_back(std::move(text));
    }
    return texts;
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

    // A finder pattern on or past the frame's edge: the decoder takes a pattern whose outer ring the
    // edge cuts.
    const auto module_3 = [](double gap) {
        return (21 / 2.0 + gap) * 3;
    };  // the centre, the finders `gap` modules in
    const auto module_5 = [](double gap) { return (21 / 2.0 + gap) * 5; };
    add("finders touching the left edge, module 3 px, texture", B::Texture, {{clock, module_3(0), 300, 3}});
    add("finders touching the right edge, module 5 px, texture", B::Texture,
        {{clock, 1080 - module_5(0), 300, 5}});
    add("finders half a module past the top edge, module 5 px, texture", B::Texture,
        {{clock, 500, module_5(-0.5), 5}});
    add("finders touching the bottom edge, module 5 px, photo", B::Photo,
        {{clock, 500, 608 - module_5(0), 5}});
    add("finders touching the top left corner, module 4 px, white", B::White,
        {{clock, (21 / 2.0) * 4, (21 / 2.0) * 4, 4}});

    // Finders that pass the decoder's own test but not a stricter one: modules of a pixel and a half,
    // turned a little.
    add("module 1.5 px turned 30 deg, white", B::White, {{clock, 540, 304, 1.5, 30}});
    add("module 1.62 px turned -12 deg, photo", B::Photo, {{clock, 329.8, 337.5, 1.617, -12.15}});
    add("module 1.51 px turned 6 deg, photo", B::Photo, {{clock, 460.2, 218.4, 1.505, 5.76}});
    add("module 1.77 px turned 7 deg, texture", B::Texture, {{clock, 457.7, 229.1, 1.769, 6.93}});
    // Grain, compression and glare put stray pixels into the finders.
    const auto effects = [&](std::string name, FilmedQr code, CameraEffects camera, int blur_px = 0) {
        set.push_back(
            FrameRecipe{std::move(name), 1080, 608, B::Photo, {std::move(code)}, blur_px, std::move(camera)});
    };
    effects("grain 50, module 3 px turned 20 deg, photo", {clock, 540, 304, 3, 20},
            {.glare = {}, .noise = 50});
    effects("jpeg 20, module 2.5 px turned 20 deg, photo", {clock, 540, 304, 2.5, 20},
            {.glare = {}, .jpeg_quality = 20});
    effects("jpeg 12 blur 1, module 3 px, photo", {clock, 540, 304, 3}, {.glare = {}, .jpeg_quality = 12}, 1);
    effects("glare on a finder, module 4 px, photo", {clock, 540, 304, 4},
            {.glare = {Glare{512, 276, 40, 160}}});

    // Screens leaning back steeply, where a side between two finders can be longer than the diagonal,
    // and close to the camera, where the far corner grows past the finders' parallelogram.
    const auto leaning = [](double module, double x, double y, double turn, double lean, double distance) {
        FilmedQr code{"1700000000123-7", x, y, module, turn};
        code.lean_deg = lean;
        code.distance = distance;
        return code;
    };
    add("leaning 57 deg turned -16 deg, module 8 px, photo", B::Photo,
        {leaning(8.088, 606.2, 276.5, -16.36, 57.13, 0)});
    add("leaning 60 deg turned -51 deg at 2.1 widths, module 8.6 px, white", B::White,
        {leaning(8.618, 558.3, 273.2, -51, 59.56, 2.11)});
    add("leaning -60 deg turned -56 deg at 1.9 widths, module 5.3 px, white", B::White,
        {leaning(5.255, 445.7, 289, -56.29, -59.98, 1.93)});
    add("leaning 52 deg turned -61 deg, module 5.2 px, white", B::White,
        {leaning(5.195, 415.2, 292.3, -60.85, 51.73, 0)});
    set.push_back(FrameRecipe{"leaning -46 deg at 1.6 widths, module 21 px, 1920x1080 photo",
                              1920,
                              1080,
                              B::Photo,
                              {leaning(21.014, 827.7, 540.4, -6.76, -46, 1.62)},
                              0});
    set.push_back(FrameRecipe{"leaning 50 deg turned -79 deg at 1.5 widths, module 23 px, 1920x1080 white",
                              1920,
                              1080,
                              B::White,
                              {leaning(22.969, 939.3, 496.3, -78.85, 49.89, 1.53)},
                              0});

    // Large soft codes in a 4K frame, which the decoder may read only in its most shrunk copy.
    set.push_back(FrameRecipe{
        "4K, module 40 px blur 16, photo", 3840, 2160, B::Photo, {{clock, 1900, 1080, 40, 10}}, 16});
    set.push_back(FrameRecipe{"4K, module 30 px blur 12 turned 30 deg, texture",
                              3840,
                              2160,
                              B::Texture,
                              {{clock, 1000, 900, 30, 30}},
                              12});

    // Codes at the edge of readability, faint and tilted.
    add("faint 90/144 tilted 0.2 turned -34 deg blur 1, module 4.7 px, texture", B::Texture,
        {{clock, 616.6, 256.6, 4.713, -34.42, 0.197, 90, 144}}, 1);
    add("faint 78/121 tilted 0.18 turned -17 deg, module 4.5 px, photo", B::Photo,
        {{clock, 744.7, 258.4, 4.545, -16.79, 0.183, 78, 121}});
    add("faint 101/141 tilted 0.29 turned 37 deg, module 3.7 px, photo", B::Photo,
        {{clock, 477.8, 287.5, 3.735, 37.12, 0.288, 101, 141}});

    // The causes mixed.
    effects("finders touching the left edge, grain 30, module 4 px, photo",
            {clock, (21 / 2.0) * 4, 300, 4, 0}, {.glare = {}, .noise = 30});
    effects("leaning 58 deg turned -55 deg, jpeg 25, module 6 px, photo", leaning(6, 540, 300, -55, 58, 0),
            {.glare = {}, .jpeg_quality = 25});
    add("module 1.6 px turned 10 deg and a leaning code, photo", B::Photo,
        {{"1-1", 250, 300, 1.6, 10}, leaning(6.5, 760, 300, -60, 57, 2.5)});
    add("a code past the right edge and a faint tilted one, texture", B::Texture,
        {{"4444-4", 1080 - 10.5 * 4, 200, 4}, {"55555-5", 400, 300, 4.6, -20, 0.2, 85, 135}}, 1);

    // A faint code in front of a softened wall of look-alikes: the grain leaves one of its marks' rings
    // ragged by a pixel, which the decoder's diagonals pass from its own centre and not from the look's.
    set.push_back(
        FrameRecipe{"faint 116/169 module 14 px turned 170 deg before a wall blurred 2 px, grain 10",
                    1080,
                    608,
                    B::FinderGrid,
                    {{"C,Ana,O,6192,P,Night Shoot,S,24954,", 393.304, 304.0, 13.9797, 170.224, 0, 116, 169}},
                    2,
                    {.glare = {}, .noise = 10}});

    // Frames without any code, which most frames of a shoot are.
    add("no code, texture", B::Texture, {});
    add("no code, photo", B::Photo, {});
    add("no code, white", B::White, {});
    add("no code, blurred photo", B::Photo, {}, 2);
    return set;
}

}  // namespace lumo::test
