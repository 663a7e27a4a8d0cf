// The program's QR search against zxing-cpp on the whole frame, on frames drawn at random: frames nothing
// was tuned on, so that a search fitted to the labelled set shows what it misses anywhere else. Prints
// each frame where the two disagree, the codes the reference reads and the search misses and the texts
// the search reads and the reference does not, each frame where the search took longer than the
// reference's time and a tenth plus 5 ms, then the totals and both times per frame, timed side by side.
//
// Usage: bench_qr_fresh_frames <seed> <frames> [width height] [camera|washed|walls|night] [h264]
// The same seed draws the same frames. The default size is the program's own video frame, 1080x608;
// the default kind camera-like frames (see support/qr_frame_draws.hpp). With h264 the frames are drawn as
// a camera records them (1920x1080 unless sized), filmed as H.264 clips of 30 frames at x264 qualities
// (crf) 16, 19, 22 and 25 in turn, and read back through the program's own frame extraction, which scales
// them to its frame width.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qr/qr_codes.hpp"
#include "support/filmed_frames.hpp"
#include "support/qr_frame_draws.hpp"
#include "support/qr_frame_set.hpp"
#include "support/qr_frames.hpp"

using namespace lumo;

namespace {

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
    if (const auto& wall = recipe.wall) {
        std::snprintf(
            text, sizeof text,
            ", wall of windows seed %llu pitch %.2f px aspect %.2f yaw %.1f pitch %.1f roll %.1f deg, "
            "%d squares",
            static_cast<unsigned long long>(wall->seed), wall->window_px, wall->aspect, wall->yaw_deg,
            wall->pitch_deg, wall->roll_deg, wall->squares);
        line += text;
    }
    if (const auto& dark = recipe.dark) {
        static const char* const scenes[] = {"night sky", "city lights", "water", "LED wall", "glitter"};
        std::snprintf(text, sizeof text, ", %s seed %llu", scenes[static_cast<int>(dark->kind)],
                      static_cast<unsigned long long>(dark->seed));
        line += text;
    }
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
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool filmed = false;
    test::FrameKind kind = test::FrameKind::Camera;
    // The options, when given, come last: the kind, then h264.
    if (!args.empty() && args.back() == "h264") filmed = true, args.pop_back();
    if (args.size() == 3 || args.size() == 5) {
        if (!test::frame_kind_named(args.back(), kind))
            args.clear();
        else
            args.pop_back();
    }
    unsigned long long seed = 0, frames = 0, width = filmed ? 1920 : 1080, height = filmed ? 1080 : 608;
    const auto number = [](std::string_view text, unsigned long long& value) {
        return parse_number(std::string(text).c_str(), value);
    };
    const bool sized = args.size() == 4 && number(args[2], width) && number(args[3], height) && width >= 32 &&
                       height >= 32 && width <= 8192 && height <= 8192;
    if ((args.size() != 2 && !sized) || !number(args[0], seed) || !number(args[1], frames)) {
        std::fprintf(stderr, "usage: %s <seed> <frames> [width height] [camera|washed|walls|night] [h264]\n",
                     argv[0]);
        return 2;
    }

    test::FrameRandom random(seed);
    Times search_times, reference_times;
    std::size_t drawn = 0, at_edge = 0, by_reference = 0, by_search = 0, lost = 0, extra = 0, bad_frames = 0;
    std::size_t slow_frames = 0;
    double most_over = 0;  // the search's time over the reference's, the largest of the frames'
    // The same frame by frame: its median holds up on a busy machine, where the two medians of times drift
    // apart with the load of the moment.
    Times over;
    const auto work_dir = std::filesystem::temp_directory_path() /
                          ("lumo-qr-fresh-frames-" + std::to_string(seed) + "-" + std::to_string(::getpid()));
    // Filmed frames go through FFmpeg a clip of this many at a time.
    constexpr unsigned long long CLIP_FRAMES = 30;
    try {
        for (unsigned long long first = 0; first < frames; first += filmed ? CLIP_FRAMES : 1) {
            const unsigned long long count = std::min(frames - first, filmed ? CLIP_FRAMES : 1);
            std::vector<test::DrawnRecipe> made;
            std::vector<test::GreyFrame> pictures;
            for (unsigned long long n = first; n < first + count; ++n) {
                made.push_back(test::random_frame(kind, random, static_cast<int>(n),
                                                  static_cast<std::uint32_t>(width),
                                                  static_cast<std::uint32_t>(height)));
                pictures.push_back(test::draw_frame(made.back().recipe));
            }
            // From a camera's best quality to a phone's plainer one, clip by clip.
            if (filmed)
                pictures = test::filmed_frames(pictures, work_dir,
                                               16 + 3 * static_cast<int>(first / CLIP_FRAMES % 4));
            for (unsigned long long k = 0; k < count; ++k) {
                const unsigned long long n = first + k;
                const test::GreyFrame& frame = pictures[k];
                width = frame.width, height = frame.height;  // as searched
                const test::DrawnRecipe& drawn_frame = made[k];
                // A frame's first read pays for memory the next one finds ready, and a busy machine stretches
                // any one read: each is read three times, in turn, and timed at its quickest, unless the
                // reference takes long enough for neither to matter.
                const auto search_read = [&] {
                    return decode_qr_texts(std::span(frame.pixels), frame.width, frame.height);
                };
                const auto reference_read = [&] { return test::whole_frame_qr_texts(frame); };
                const auto search = timed(search_times, search_read);
                const auto reference = timed(reference_times, reference_read);
                for (int again = 0; again < 2 && reference_times.ms.back() < 300; ++again) {
                    Times again_search, again_reference;
                    timed(again_search, search_read);
                    timed(again_reference, reference_read);
                    search_times.ms.back() = std::min(search_times.ms.back(), again_search.ms.back());
                    reference_times.ms.back() =
                        std::min(reference_times.ms.back(), again_reference.ms.back());
                }
                const double search_ms = search_times.ms.back(), reference_ms = reference_times.ms.back();
                most_over = std::max(most_over, search_ms / reference_ms);
                over.ms.push_back(search_ms / reference_ms);
                if (search_ms > 1.1 * reference_ms + 5) {
                    ++slow_frames;
                    std::printf("frame %llu: search %.1f ms, reference %.1f ms | %s\n", n, search_ms,
                                reference_ms, summary(drawn_frame.recipe).c_str());
                }

                drawn += drawn_frame.recipe.codes.size();
                at_edge += static_cast<std::size_t>(drawn_frame.edge_codes);
                by_reference += reference.size();
                by_search += search.size();
                const auto lost_here = missing(reference, search);
                const auto extra_here = missing(search, reference);
                lost += lost_here.size();
                extra += extra_here.size();
                if (lost_here.empty() && extra_here.empty()) continue;
                ++bad_frames;
                std::printf(
                    "frame %llu: lost %s | extra %s | %s\n", n, joined(lost_here, drawn_frame.recipe).c_str(),
                    joined(extra_here, drawn_frame.recipe).c_str(), summary(drawn_frame.recipe).c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot draw the frames: %s\n", error.what());
        std::filesystem::remove_all(work_dir);
        return 1;
    }
    std::filesystem::remove_all(work_dir);

    const double search_worst = search_times.worst(), reference_worst = reference_times.worst();
    std::printf(
        "seed %llu, %llu frames of %llux%llu (%zu with a problem): %zu codes drawn (%zu at an edge), "
        "reference read %zu, search read %zu, lost %zu, extra %zu; per frame: search median %.2f ms "
        "worst %.2f ms, reference median %.2f ms worst %.2f ms; search over the reference's time and a "
        "tenth plus 5 ms on %zu frames, at most %.2f times the reference's, %.2f times at the median\n",
        seed, frames, width, height, bad_frames, drawn, at_edge, by_reference, by_search, lost, extra,
        search_times.median(), search_worst, reference_times.median(), reference_worst, slow_frames,
        most_over, over.median());
    return 0;
}
