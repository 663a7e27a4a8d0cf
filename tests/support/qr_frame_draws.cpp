#include "support/qr_frame_draws.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

namespace {

constexpr int QUIET_MODULES = 4;
constexpr double MIN_MODULE_PX = 1.2;
constexpr double MAX_MODULE_PX = 30;

using Random = FrameRandom;

double uniform(Random& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

int uniform_int(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

bool chance(Random& random, double p) {
    return std::bernoulli_distribution(p)(random);
}

// What client devices show: a clock in milliseconds and the client's id.
std::string clock_code(Random& random) {
    const int digits = uniform_int(random, 1, 13);
    std::uint64_t clock = 0;
    for (int i = 0; i < digits; ++i)
        clock = clock * 10 + static_cast<std::uint64_t>(uniform_int(random, 0, 9));
    return std::to_string(clock) + "-" + std::to_string(uniform_int(random, 0, 999));
}

// A settings payload: short keys and values joined by commas, cut to 20 to 80 characters.
std::string payload(Random& random) {
    static const std::vector<std::string_view> keys = {"P", "S", "T", "C", "L", "N", "O", "R"};
    static const std::vector<std::string_view> words = {
        "Night Shoot", "Kitchen", "Ana", "Day 3", "Roof", "B-cam", "take", "Storm Drain", "Ünder Brücke"};
    const auto length = static_cast<std::size_t>(uniform_int(random, 20, 80));
    std::string text;
    while (text.size() < length) {
        text += keys[static_cast<std::size_t>(uniform_int(random, 0, static_cast<int>(keys.size()) - 1))];
        text += ',';
        if (chance(random, 0.5)) {
            text +=
                words[static_cast<std::size_t>(uniform_int(random, 0, static_cast<int>(words.size()) - 1))];
        } else {
            text += std::to_string(uniform_int(random, 0, 99999));
        }
        text += ',';
    }
    text.resize(length);
    // A cut through a multi-byte letter would make text that no reader returns.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) text.pop_back();
    return text;
}

// Where a code lies, as a circle that holds all of it however it is turned and leaned.
struct Disc {
    double x = 0;
    double y = 0;
    double radius = 0;
};

double bounding_radius(const FilmedQr& code, int modules) {
    const double half = (modules + 2 * QUIET_MODULES) * code.module_px / 2;
    double grow = 1;
    if (code.distance > 0) {
        // The near half of a leaning screen comes closer to the camera and looks larger.
        const double near = std::numbers::sqrt2 * std::abs(std::sin(code.lean_deg * std::numbers::pi / 180));
        grow = 2 * code.distance / (2 * code.distance - near);
    }
    return half * std::numbers::sqrt2 * grow;
}

// A centre on [0, limit] that keeps the disc inside, or the middle when it cannot fit.
double inside(Random& random, double radius, double limit) {
    return radius * 2 < limit ? uniform(random, radius, limit - radius) : limit / 2;
}

FilmedQr random_code(Random& random, std::string content, int modules, std::uint32_t width,
                     std::uint32_t height) {
    FilmedQr code;
    code.content = std::move(content);
    // Log-uniform, so that small codes, where a search struggles most, get as many frames as large
    // ones; capped where an upright code would no longer fit the frame.
    const double fits = 0.95 * std::min(width, height) / (modules + 2 * QUIET_MODULES);
    const double largest = std::max(MIN_MODULE_PX, std::min(MAX_MODULE_PX, fits));
    code.module_px = std::exp(uniform(random, std::log(MIN_MODULE_PX), std::log(largest)));
    code.turn_deg = uniform(random, 0, 360);
    const double view = uniform(random, 0, 1);
    if (view < 0.2) {
        code.tilt = uniform(random, 0, 0.5);
    } else if (view < 0.4) {
        code.lean_deg = uniform(random, -60, 60);
        code.distance = chance(random, 0.3) ? 0 : uniform(random, 1.5, 6);
    }
    if (!chance(random, 0.35)) {
        const int span = uniform_int(random, 40, 255);
        code.dark = static_cast<std::uint8_t>(uniform_int(random, 0, 255 - span));
        code.light = static_cast<std::uint8_t>(code.dark + span);
    }
    return code;
}

// A frame of the size, named, with nothing drawn yet.
DrawnRecipe blank(std::string name, std::uint32_t width, std::uint32_t height) {
    DrawnRecipe drawn;
    drawn.recipe.name = std::move(name);
    drawn.recipe.width = width;
    drawn.recipe.height = height;
    return drawn;
}

DrawnRecipe camera_frame(Random& random, int index, std::uint32_t width, std::uint32_t height) {
    DrawnRecipe drawn = blank("frame " + std::to_string(index), width, height);
    FrameRecipe& recipe = drawn.recipe;
    const double scene = uniform(random, 0, 1);
    recipe.background = scene < 0.1    ? Background::FinderGrid
                        : scene < 0.35 ? Background::White
                        : scene < 0.65 ? Background::Texture
                                       : Background::Photo;

    const int count = chance(random, 1.0 / 6) ? 0 : uniform_int(random, 1, 3);
    std::vector<Disc> taken;
    for (int c = 0; c < count; ++c) {
        std::string content = chance(random, 0.7) ? clock_code(random) : payload(random);
        const int modules = encode_qr(content).size;
        FilmedQr code = random_code(random, std::move(content), modules, width, height);
        const double radius = bounding_radius(code, modules);
        const bool at_edge = chance(random, 0.2);
        // Reject-sampled so that no code covers another; a code that finds no room is left out.
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (at_edge) {
                // The finders touching the edge, a little past it, or a few modules in.
                const double reach = (modules / 2.0 + uniform(random, -0.5, 4)) * code.module_px;
                switch (uniform_int(random, 0, 3)) {
                    case 0:
                        code.centre_x = reach, code.centre_y = inside(random, radius, height);
                        break;
                    case 1:
                        code.centre_x = width - reach, code.centre_y = inside(random, radius, height);
                        break;
                    case 2:
                        code.centre_y = reach, code.centre_x = inside(random, radius, width);
                        break;
                    default:
                        code.centre_y = height - reach, code.centre_x = inside(random, radius, width);
                        break;
                }
            } else {
                code.centre_x = inside(random, radius, width);
                code.centre_y = inside(random, radius, height);
            }
            const bool clear = std::ranges::none_of(taken, [&](const Disc& other) {
                return std::hypot(other.x - code.centre_x, other.y - code.centre_y) < other.radius + radius;
            });
            if (!clear) continue;
            taken.push_back({code.centre_x, code.centre_y, radius});
            drawn.edge_codes += at_edge ? 1 : 0;
            recipe.codes.push_back(std::move(code));
            break;
        }
    }

    // zxing-cpp spends 10 to 30 s on a whole frame of sharp finder-like squares, which would make the
    // run about the reference's worst case; a lens blur of a pixel brings it back to milliseconds.
    const bool grid = recipe.background == Background::FinderGrid;
    recipe.blur_px = !grid && chance(random, 0.4) ? 0 : uniform_int(random, 1, 3);
    recipe.camera.noise = chance(random, 0.5) ? 0 : uniform_int(random, 1, 25);
    recipe.camera.jpeg_quality = chance(random, 0.5) ? 0 : uniform_int(random, 20, 90);
    if (chance(random, 0.15)) {
        const int glares = uniform_int(random, 1, 2);
        for (int g = 0; g < glares; ++g) {
            recipe.camera.glare.push_back({uniform(random, 0, width), uniform(random, 0, height),
                                           uniform(random, 20, 250), uniform_int(random, 60, 200)});
        }
    }
    return drawn;
}

// A code placed wholly inside the frame, where it fits.
void place_inside(Random& random, FilmedQr& code, int modules, std::uint32_t width, std::uint32_t height) {
    const double radius = bounding_radius(code, modules);
    code.centre_x = inside(random, radius, width);
    code.centre_y = inside(random, radius, height);
}

DrawnRecipe washed_frame(Random& random, int index, std::uint32_t width, std::uint32_t height) {
    DrawnRecipe drawn = blank("washed frame " + std::to_string(index), width, height);
    FrameRecipe& recipe = drawn.recipe;
    const double scene = uniform(random, 0, 1);
    recipe.background = scene < 0.25  ? Background::White
                        : scene < 0.5 ? Background::Texture
                                      : Background::Photo;

    FilmedQr code;
    code.content = chance(random, 0.8) ? clock_code(random) : payload(random);
    const int modules = encode_qr(code.content).size;
    // Small, about two pixels a module and a little soft, or larger and blurred by about a module.
    const bool small = chance(random, 0.5);
    code.module_px = small ? uniform(random, 1.6, 2.6) : uniform(random, 2.5, 6);
    code.turn_deg = uniform(random, 0, 360);
    if (chance(random, 0.3)) code.tilt = uniform(random, 0, 0.35);
    const int lit = uniform_int(random, 140, 255);
    code.light = static_cast<std::uint8_t>(lit);
    code.dark = static_cast<std::uint8_t>(std::lround(lit * uniform(random, 0.3, 0.5)));
    place_inside(random, code, modules, width, height);
    const double side = (modules + 2 * QUIET_MODULES) * code.module_px;
    // The lens blur's three box passes of radius r spread a point by sqrt(r (r + 1)) pixels.
    const double spread = small ? uniform(random, 0, 1) : code.module_px * uniform(random, 0.3, 0.9);
    recipe.blur_px = static_cast<int>(std::lround(std::sqrt(spread * spread + 0.25) - 0.5));
    // Glare on the screen or the lens, over the code or beside it.
    if (chance(random, 0.6)) {
        recipe.camera.glare.push_back({code.centre_x + uniform(random, -0.6, 0.6) * side,
                                       code.centre_y + uniform(random, -0.6, 0.6) * side,
                                       uniform(random, 0.5, 2) * side, uniform_int(random, 40, 180)});
    }
    recipe.camera.noise = chance(random, 0.5) ? 0 : uniform_int(random, 1, 8);
    recipe.camera.jpeg_quality = chance(random, 0.5) ? 0 : uniform_int(random, 50, 95);
    recipe.codes.push_back(std::move(code));
    return drawn;
}

DrawnRecipe walls_frame(Random& random, int index, std::uint32_t width, std::uint32_t height) {
    DrawnRecipe drawn = blank("wall frame " + std::to_string(index), width, height);
    FrameRecipe& recipe = drawn.recipe;
    recipe.background = Background::Photo;  // the sky and the street past the facade's edge
    WindowWall wall;
    wall.seed = random();
    wall.window_px = std::exp(uniform(random, std::log(7.0), std::log(30.0)));
    wall.aspect = uniform(random, 0.7, 1.6);
    wall.yaw_deg = uniform(random, 20, 70) * (chance(random, 0.5) ? 1 : -1);
    wall.pitch_deg = uniform(random, -25, 25);
    wall.roll_deg = uniform(random, -10, 10);
    wall.squares = uniform_int(random, 0, 8);
    recipe.wall = wall;
    // At most a tiny code: most frames of such a scene show none.
    if (chance(random, 0.5)) {
        FilmedQr code;
        code.content = clock_code(random);
        const int modules = encode_qr(code.content).size;
        code.module_px = std::exp(uniform(random, std::log(1.3), std::log(3.0)));
        code.turn_deg = uniform(random, 0, 360);
        place_inside(random, code, modules, width, height);
        recipe.codes.push_back(std::move(code));
    }
    recipe.blur_px = chance(random, 0.5) ? 0 : 1;
    recipe.camera.noise = chance(random, 0.5) ? 0 : uniform_int(random, 1, 8);
    recipe.camera.jpeg_quality = chance(random, 0.5) ? 0 : uniform_int(random, 40, 95);
    return drawn;
}

DrawnRecipe night_frame(Random& random, int index, std::uint32_t width, std::uint32_t height) {
    DrawnRecipe drawn = blank("night frame " + std::to_string(index), width, height);
    FrameRecipe& recipe = drawn.recipe;
    recipe.background = Background::White;  // all of it painted over by the scene
    // Sizes are drawn as a 1080-wide frame shows them: a larger frame is one the program scales down.
    const double scale = width / 1080.0;
    recipe.dark = DarkScene{static_cast<NightScene>(uniform_int(random, 0, 4)), random(), scale};
    FilmedQr code;
    code.content = chance(random, 0.85) ? clock_code(random) : payload(random);
    const int modules = encode_qr(code.content).size;
    code.module_px = uniform(random, 1.5, 3) * scale;
    // Held up to the camera mostly upright, sometimes any way round.
    code.turn_deg = chance(random, 0.7) ? uniform(random, -35, 35) : uniform(random, 0, 360);
    const double view = uniform(random, 0, 1);
    if (view < 0.6) {
        code.lean_deg = uniform(random, -55, 55);
        code.distance = uniform(random, 1.5, 6);
    } else if (view < 0.8) {
        code.tilt = uniform(random, 0, 0.4);
    }
    // A bright screen in a dark scene: its light modules at or near the top of the range.
    code.light = static_cast<std::uint8_t>(uniform_int(random, 150, 255));
    code.dark = static_cast<std::uint8_t>(uniform_int(random, 0, 60));
    place_inside(random, code, modules, width, height);
    recipe.codes.push_back(std::move(code));
    // A night camera's gain: grain, and now and then a little softness.
    recipe.blur_px = chance(random, 0.7) ? 0 : static_cast<int>(std::lround(scale));
    recipe.camera.noise = chance(random, 0.3) ? 0 : uniform_int(random, 1, 14);
    return drawn;
}

}  // namespace

bool frame_kind_named(std::string_view name, FrameKind& kind) {
    if (name == "camera") {
        kind = FrameKind::Camera;
    } else if (name == "washed") {
        kind = FrameKind::Washed;
    } else if (name == "walls") {
        kind = FrameKind::Walls;
    } else if (name == "night") {
        kind = FrameKind::Night;
    } else {
        return false;
    }
    return true;
}

DrawnRecipe random_frame(FrameKind kind, FrameRandom& random, int index, std::uint32_t width,
                         std::uint32_t height) {
    switch (kind) {
        case FrameKind::Camera:
            return camera_frame(random, index, width, height);
        case FrameKind::Washed:
            return washed_frame(random, index, width, height);
        case FrameKind::Walls:
            return walls_frame(random, index, width, height);
        case FrameKind::Night:
            return night_frame(random, index, width, height);
    }
    return camera_frame(random, index, width, height);
}

}  // namespace lumo::test
