#include "qr/qr_decoder_work.hpp"

#include <ZXing/BitMatrix.h>
#include <ZXing/Point.h>
#include <ZXing/ZXVersion.h>

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

// The decoder's own finder search, which its library exports but does not declare in its public headers:
// declared here as zxing-cpp 1.4 defines it. Another version may lay these out otherwise.
static_assert(ZXING_VERSION_MAJOR == 1 && ZXING_VERSION_MINOR == 4,
              "the decoder's finder search is declared as zxing-cpp 1.4 defines it");

namespace ZXing {
struct ConcentricPattern : public PointF {
    int size = 0;
};
namespace QRCode {
std::vector<ConcentricPattern> FindFinderPatterns(const BitMatrix& image, bool tryHarder);
}  // namespace QRCode
}  // namespace ZXing

namespace lumo {

std::vector<DecoderPattern> decoder_patterns(const Grey& grey) {
    const Binarized binarized(grey);
    ZXing::BitMatrix image(binarized.width(), binarized.height());
    for (int y = 0; y < binarized.height(); ++y) {
        const std::uint64_t* row = binarized.row(y);
        for (int word = 0; word < binarized.words(); ++word) {
            for (std::uint64_t bits = row[word]; bits != 0; bits &= bits - 1) {
                const int x = word * WORD_BITS + std::countr_zero(bits);
                if (x < binarized.width()) image.set(x, y);
            }
        }
    }
    // The decoder searches hard by default.
    std::vector<DecoderPattern> patterns;
    for (const auto& found : ZXing::QRCode::FindFinderPatterns(image, true))
        patterns.push_back(DecoderPattern{found.x, found.y, found.size});
    return patterns;
}

std::uint64_t decoder_pairings(std::vector<int> sizes) {
    std::ranges::sort(sizes);
    // For each smallest pattern of a set, its loops run over every pair of larger patterns up to twice its
    // size, and once more for each larger pattern past that, where its innermost loop stops at once.
    std::uint64_t pairings = 0;
    const std::uint64_t count = sizes.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto within = static_cast<std::uint64_t>(
            std::upper_bound(sizes.begin(), sizes.end(), 2 * sizes[i]) - sizes.begin());
        const std::uint64_t alike = within - i - 1;
        pairings += alike * (alike - std::min<std::uint64_t>(alike, 1)) / 2 + (count - i - 1);
    }
    return pairings;
}

std::uint64_t decoder_pairings(const Grey& grey) {
    std::vector<int> sizes;
    for (const DecoderPattern& pattern : decoder_patterns(grey)) sizes.push_back(pattern.size);
    return decoder_pairings(std::move(sizes));
}

}  // namespace lumo
