/*
 * Draws QR codes into grey test frames. The content goes to the qrencode program, whose ASCII art
 * is parsed into a square matrix of modules; that matrix is then scaled up by whole pixels and
 * painted over a generated background. The background goes in first, then the codes in list order,
 * so a later code covers an earlier one where they overlap. Repeated calls give the same
 * background because its number generator restarts from a constant seed.
 */
#include "support/qr_frames.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.hpp"

namespace lumo::test {

namespace {

constexpr std::uint32_t QUIET_MODULES = 4;

constexpr std::chrono::seconds QRENCODE_TIME_LIMIT{30};

}  // namespace

QrMatrix encode_qr(std::string_view content) {
    // ASCII output draws each module as two characters, "##" for dark; "--" keeps content that starts
    // with "-" from being read as an option.
    platform::ProcessRequest request;
    request.program = "qrencode";
    request.args = {"-t", "ASCII", "-m", "0", "--", std::string(content)};
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Discard;
    const auto run = platform::run_and_wait(request, QRENCODE_TIME_LIMIT);
    // A run that gave no result keeps its own report; one that ended unsuccessfully gets a fixed
    // text, as qrencode's message was discarded with stderr.
    if (!run) throw std::runtime_error(run.error().full_report());
    if (!run->status.success()) throw std::runtime_error("qrencode refused the content");
    const std::string& art = run->out;
    QrMatrix matrix;
    std::istringstream lines(art);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // With the margin set to 0 the first row alone gives the size: 42 characters make 21
        // modules. An odd length fails the check below, since halving it drops a character.
        if (matrix.size == 0) matrix.size = static_cast<int>(line.size() / 2);
        if (line.size() != static_cast<std::size_t>(matrix.size) * 2) {
            throw std::runtime_error("unexpected qrencode output");
        }
        for (int x = 0; x < matrix.size; ++x)
            matrix.dark.push_back(line[static_cast<std::size_t>(x) * 2] == '#');
    }
    // Rows of equal length do not prove a square, so the total must also be size times size;
    // output without rows is caught by the zero size.
    if (matrix.size == 0 || matrix.dark.size() != static_cast<std::size_t>(matrix.size) * matrix.size) {
        throw std::runtime_error("unexpected qrencode output");
    }
    return matrix;
}

void fill_background(GreyFrame& frame, Background background) {
    // This fill is already the finished White background; the other cases overwrite it.
    frame.pixels.assign(std::size_t{frame.width} * frame.height, 255);
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;  // the low bits of this generator repeat too soon
    };
    switch (background) {
        case Background::White:
            return;
        case Background::Texture:
            // The second shift leaves 8 of the 24 bits, so the grey falls between 70 and 189.
            for (auto& p : frame.pixels) p = static_cast<std::uint8_t>(70 + (next() >> 16) % 120);
            return;
        case Background::FinderGrid: {
            constexpr std::uint32_t PITCH = 20, SQUARE = 15, OFFSET = (PITCH - SQUARE) / 2, MODULES = 7;
            std::size_t at = 0;
            for (std::uint32_t y = 0; y < frame.height; ++y) {
                for (std::uint32_t x = 0; x < frame.width; ++x, ++at) {
                    const std::uint32_t cx = x % PITCH, cy = y % PITCH;
                    if (cx < OFFSET || cy < OFFSET || cx >= OFFSET + SQUARE || cy >= OFFSET + SQUARE) {
                        frame.pixels[at] = 220;
                        continue;
                    }
                    // Integer scaling of 15 pixels onto 7 modules: offsets 0 to 2 give module 0, 3
                    // and 4 give module 1, 13 and 14 give module 6. The first module is thus 3
                    // pixels wide and the others 2.
                    const std::uint32_t mx = (cx - OFFSET) * MODULES / SQUARE,
                                        my = (cy - OFFSET) * MODULES / SQUARE;
                    const bool ring = mx == 0 || my == 0 || mx == MODULES - 1 || my == MODULES - 1;
                    const bool centre = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
                    frame.pixels[at] = ring || centre ? 30 : 220;
                }
            }
            return;
        }
        case Background::Photo: {
            // Shapes with hard edges and corners are what fool a finder-pattern search; shading and
            // grain are what a local threshold has to ride over.
            struct Shape {
                double x, y, w, h, level;
            };
            std::vector<Shape> shapes;
            for (int i = 0; i < 14; ++i) {
                // Width and height are divisors here, so neither may be zero. The level, -70 to
                // 69, is added to the shading, and overlapping shapes add up.
                shapes.push_back({static_cast<double>(next() % frame.width), static_cast<double>(next() % frame.height),
                                  20.0 + next() % 260, 20.0 + next() % 200, -70.0 + next() % 140});
            }
            std::size_t at = 0;
            for (std::uint32_t y = 0; y < frame.height; ++y) {
                for (std::uint32_t x = 0; x < frame.width; ++x, ++at) {
                    double v = 110.0 + 60.0 * x / frame.width + 35.0 * std::sin(y / 47.0) * std::cos(x / 83.0);
                    for (const Shape& s : shapes) {
                        if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) v += s.level;
                    }
                    v += static_cast<double>(next() % 13) - 6.0;
                    // Stacked shapes can push the sum outside 0 to 255, so it is clamped before
                    // the narrowing cast.
                    frame.pixels[at] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
            return;
        }
    }
}

std::uint32_t placed_side(const QrMatrix& matrix, std::uint32_t module_px) {
    // A matrix of 21 modules at 4 pixels each gives (21 + 8) * 4 = 116.
    return (static_cast<std::uint32_t>(matrix.size) + 2 * QUIET_MODULES) * module_px;
}

GreyFrame qr_frame(std::uint32_t width, std::uint32_t height, const std::vector<PlacedQr>& codes,
                   Background background) {
    GreyFrame frame{width, height, {}};
    fill_background(frame, background);
    for (const auto& code : codes) {
        const QrMatrix matrix = encode_qr(code.content);
        const std::uint32_t side = placed_side(matrix, code.module_px);
        for (std::uint32_t dy = 0; dy < side && code.y + dy < height; ++dy) {
            for (std::uint32_t dx = 0; dx < side && code.x + dx < width; ++dx) {
                // The casts come before the subtraction because quiet-zone modules are negative:
                // at 4 pixels per module, dx 0 gives -4 and dx 16 gives 0.
                const auto mx = static_cast<int>(dx / code.module_px) - static_cast<int>(QUIET_MODULES);
                const auto my = static_cast<int>(dy / code.module_px) - static_cast<int>(QUIET_MODULES);
                const bool inside = mx >= 0 && my >= 0 && mx < matrix.size && my < matrix.size;
                frame.pixels[std::size_t{code.y + dy} * width + code.x + dx] =
                    inside && matrix.at(mx, my) ? 0 : 255;
            }
        }
    }
    return frame;
}

void write_pgm(const std::filesystem::path& path, const GreyFrame& frame) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << frame.width << ' ' << frame.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(frame.pixels.data()),
              static_cast<std::streamsize>(frame.pixels.size()));
    // A failed open also ends up here, since the writes above leave the stream in its failed
    // state.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace lumo::test
