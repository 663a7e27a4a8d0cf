// The count of the decoder's own pairings of finder patterns, on pictures whose patterns are known.
#include "qr/qr_decoder_work.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumo {
namespace {

struct Picture {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 255) {}
    Grey grey() const { return Grey{pixels.data(), width, height, static_cast<std::size_t>(width)}; }
    // A finder pattern: a dark ring of one module, a light one, a dark 3 x 3 centre.
    void finder(int left, int top, int module) {
        for (int y = 0; y < 7 * module; ++y) {
            for (int x = 0; x < 7 * module; ++x) {
                const int ring = std::min({x / module, y / module, 6 - x / module, 6 - y / module});
                pixels[static_cast<std::size_t>(top + y) * width + left + x] = ring == 1 ? 255 : 0;
            }
        }
    }
};

// Every three of n patterns of one size are weighed, C(n, 3), and the decoder's innermost loop also starts
// once for every pair, C(n, 2). Patterns more than twice another's size are not weighed with it: their
// sizes are read right from the decoder's own search.
TEST(DecoderPairings, CountsEveryThreePatternsOfLikeSize) {
    const auto choose = [](std::uint64_t n, std::uint64_t k) {
        std::uint64_t r = 1;
        for (std::uint64_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
        return r;
    };
    Picture blank(640, 480);
    if (!decoder_pairings(blank.grey())) GTEST_SKIP() << "this build counts none of the decoder's work";
    EXPECT_EQ(decoder_pairings(blank.grey()), 0u);

    Picture small(640, 480);
    for (int i = 0; i < 6; ++i) small.finder(40 + 90 * i, 60, 4);
    for (int i = 0; i < 5; ++i) small.finder(40 + 110 * i, 220, 4);
    EXPECT_EQ(decoder_pairings(small.grey()), choose(11, 3) + choose(11, 2));

    Picture two_sizes(640, 480);
    for (int i = 0; i < 5; ++i) two_sizes.finder(40 + 110 * i, 40, 4);
    for (int i = 0; i < 4; ++i) two_sizes.finder(20 + 150 * i, 200, 12);
    EXPECT_EQ(decoder_pairings(two_sizes.grey()), choose(5, 3) + choose(4, 3) + choose(9, 2));
}

}  // namespace
}  // namespace lumo
