// Whether the installed zxing-cpp offers the finder search as the QR search declares and calls it: the
// program links, and on a picture of three finder patterns of known places and sizes the search answers
// those three. A symbol of that name with another shape fails to link, or answers something else here.
// (The configure step hands this text over as a string: no backslash in it.)
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qr/zxing_finder_search.hpp"

int main() {
    constexpr int MODULE = 4;
    const int lefts[] = {40, 200, 40}, tops[] = {40, 40, 200};
    ZXing::BitMatrix image(320, 320);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < 7 * MODULE; ++y) {
            for (int x = 0; x < 7 * MODULE; ++x) {
                const int mx = x / MODULE, my = y / MODULE;
                const int ring = std::min(std::min(mx, my), std::min(6 - mx, 6 - my));
                if (ring != 1) image.set(lefts[p] + x, tops[p] + y);
            }
        }
    }
    const auto found = ZXing::QRCode::FindFinderPatterns(image, true);
    if (found.size() != 3) {
        std::puts("not the three patterns drawn");
        return 1;
    }
    for (int p = 0; p < 3; ++p) {
        const double x = lefts[p] + 3.5 * MODULE, y = tops[p] + 3.5 * MODULE;
        bool seen = false;
        for (const auto& pattern : found) {
            seen = seen || (std::abs(pattern.x - x) <= MODULE && std::abs(pattern.y - y) <= MODULE &&
                            pattern.size >= 3 * MODULE && pattern.size <= 9 * MODULE);
        }
        if (!seen) {
            std::puts("a pattern drawn not found");
            return 1;
        }
    }
    return 0;
}
