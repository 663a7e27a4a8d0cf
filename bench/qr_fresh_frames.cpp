// The program's QR search against zxing-cpp on the whole frame, on camera-like frames drawn at random:
// frames nothing was tuned on, so that a search fitted to the labelled set shows what it misses anywhere
// else. Prints each frame where the two disagree, the codes the reference reads and the search misses
// and the texts the search reads and the reference does not, then the totals and both times per frame.
//
// Usage: bench_qr_fresh_frames <seed> <frames> [width height]
// The same seed draws the same frames. The default size is the program's own video frame, 1080x608.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/qr_codes.hpp"
#include "support/qr_frame_set.hpp"
#include "support/qr_frames.hpp"

using namespace lumo;

namespace {

constexpr int QUIET_MODULES = 4;
constexpr double MIN_MODULE_PX = 1.2;
constexpr double MAX_MODULE_PX = 30;

using Random = std::mt19937_64;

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

double bounding_radius(const test::FilmedQr& code, int modules) {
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

struct Drawn {
    test::FrameRecipe recipe;
    int edge_codes = 0;
};

test::FilmedQr random_code(Random& random, std::string content, int modules, std::uint32_t width,
                           std::uint32_t height) {
    test::FilmedQr code;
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

Drawn random_recipe(Random& random, int index, std::uint32_t width, std::uint32_t height) {
    Drawn drawn;
    test::FrameRecipe& recipe = drawn.recipe;
    recipe.name = "frame " + std::to_string(index);
    recipe.width = width;
    recipe.height = height;
    const double scene = uniform(random, 0, 1);
    recipe.background = scene < 0.1    ? test::Background::FinderGrid
                        : scene < 0.35 ? test::Background::White
                        : scene < 0.65 ? test::Background::Texture
                                       : test::Background::Photo;

    const int count = chance(random, 1.0 / 6) ? 0 : uniform_int(random, 1, 3);
    std::vector<Disc> taken;
    for (int c = 0; c < count; ++c) {
        std::string content = chance(random, 0.7) ? clock_code(random) : payload(random);
        const int modules = test::encode_qr(content).size;
        test::FilmedQr code = random_code(random, std::move(content), modules, width, height);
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
    const bool grid = recipe.background == test::Background::FinderGrid;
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

std::string_view background_name(test::Background background) {
    switch (background) {
        case test::Background::White:
            return "white";
        case test::Background::Texture:
            return "texture";
        case test::Background::Photo:
            return "photo";
        case test::Background::FinderGrid:
            return "finder grid";
    }
    return "?";
}

// Enough of the recipe to draw the frame again by hand in the labelled set.
std::string summary(const test::FrameRecipe& recipe) {
    char text[256];
    std::snprintf(text, sizeof text, "%ux%u %s, blur %d, grain %d, jpeg %d, glare %zu", recipe.width,
                  recipe.height, std::string(background_name(recipe.background)).c_str(), recipe.blur_px,
                  recipe.camera.noise, recipe.camera.jpeg_quality, recipe.camera.glare.size());
    std::string line = text;
    for (const test::FilmedQr& code : recipe.codes) {
        std::snprintf(text, sizeof text, "; \"%s\" at %.1f,%.1f module %.3f px turned %.1f deg",
                      code.content.c_str(), code.centre_x, code.centre_y, code.module_px, code.turn_deg);
        line += text;
        if (code.tilt != 0) {
            std::snprintf(text, sizeof text, " tilted %.3f", code.tilt);
            line += text;
        }
        if (code.lean_deg != 0) {
            std::snprintf(text, sizeof text, " leaning %.1f deg at %.2f widths", code.lean_deg,
                          code.distance);
            line += text;
        }
        if (code.dark != 0 || code.light != 255) {
            std::snprintf(text, sizeof text, " grey %d/%d", code.dark, code.light);
            line += text;
        }
    }
    return line;
}

// The texts of `from` that `without` does not hold, as many times as they are missing.
std::vector<std::string> missing(std::vector<std::string> from, std::vector<std::string> without) {
    std::ranges::sort(from);
    std::ranges::sort(without);
    std::vector<std::string> rest;
    std::ranges::set_difference(from, without, std::back_inserter(rest));
    return rest;
}

std::string joined(const std::vector<std::string>& texts, const test::FrameRecipe& recipe) {
    std::string line;
    for (const std::string& text : texts) {
        if (!line.empty()) line += ", ";
        line += "\"" + text + "\"";
        // A text no code holds is a misread, worse than a miss.
        const bool drawn =
            std::ranges::any_of(recipe.codes, [&](const auto& code) { return code.content == text; });
        if (!drawn) line += " (not drawn)";
    }
    return line.empty() ? "-" : line;
}

struct Times {
    std::vector<double> ms;
    double median() {
        if (ms.empty()) return 0;
        std::ranges::sort(ms);
        return ms[ms.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : std::ranges::max(ms); }
};

template <typename Read>
std::vector<std::string> timed(Times& times, Read read) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> texts = read();
    const auto stop = std::chrono::steady_clock::now();
    times.ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    return texts;
}

bool parse_number(const char* text, unsigned long long& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 0, frames = 0, width = 1080, height = 608;
    const bool sized = argc == 5 && parse_number(argv[3], width) && parse_number(argv[4], height) &&
                       width >= 32 && height >= 32 && width <= 8192 && height <= 8192;
    if ((argc != 3 && !sized) || !parse_number(argv[1], seed) || !parse_number(argv[2], frames)) {
        std::fprintf(stderr, "usage: %s <seed> <frames> [width height]\n", argv[0]);
        return 2;
    }

    Random random(seed);
    Times search_times, reference_times;
    std::size_t drawn = 0, at_edge = 0, by_reference = 0, by_search = 0, lost = 0, extra = 0, bad_frames = 0;
    try {
        for (unsigned long long n = 0; n < frames; ++n) {
            const Drawn made = random_recipe(random, static_cast<int>(n), static_cast<std::uint32_t>(width),
                                             static_cast<std::uint32_t>(height));
            const test::GreyFrame frame = test::draw_frame(made.recipe);
            const auto search = timed(search_times, [&] {
                return decode_qr_texts(std::span(frame.pixels), frame.width, frame.height);
            });
            const auto reference = timed(reference_times, [&] { return test::whole_frame_qr_texts(frame); });

            drawn += made.recipe.codes.size();
            at_edge += static_cast<std::size_t>(made.edge_codes);
            by_reference += reference.size();
            by_search += search.size();
            const auto lost_here = missing(reference, search);
            const auto extra_here = missing(search, reference);
            lost += lost_here.size();
            extra += extra_here.size();
            if (lost_here.empty() && extra_here.empty()) continue;
            ++bad_frames;
            std::printf("frame %llu: lost %s | extra %s | %s\n", n, joined(lost_here, made.recipe).c_str(),
                        joined(extra_here, made.recipe).c_str(), summary(made.recipe).c_str());
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot draw the frames: %s\n", error.what());
        return 1;
    }

    const double search_worst = search_times.worst(), reference_worst = reference_times.worst();
    std::printf(
        "seed %llu, %llu frames of %llux%llu (%zu with a problem): %zu codes drawn (%zu at an edge), "
        "reference read %zu, search read %zu, lost %zu, extra %zu; per frame: search median %.2f ms "
        "worst %.2f ms, reference median %.2f ms worst %.2f ms\n",
        seed, frames, width, height, bad_frames, drawn, at_edge, by_reference, by_search, lost, extra,
        search_times.median(), search_worst, reference_times.median(), reference_worst);
    return 0;
}
