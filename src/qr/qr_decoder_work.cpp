#include "qr/qr_decoder_work.hpp"

#include <algorithm>
#include <bit>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#if LUMO_QR_FINDER_COUNT
#include <ZXing/BitMatrix.h>

#include "qr/zxing_finder_search.hpp"
#endif

namespace lumo {

std::optional<std::vector<DecoderPattern>> decoder_patterns([[maybe_unused]] const Grey& grey) {
#if LUMO_QR_FINDER_COUNT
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
    // The decoder searches hard by default. A failure inside the library only leaves the work uncounted:
    // the picture is then read whole, as the decoder itself would have read it.
    try {
        std::vector<DecoderPattern> patterns;
        for (const auto& found : ZXing::QRCode::FindFinderPatterns(image, true))
            patterns.push_back(DecoderPattern{found.x, found.y, found.size});
        return patterns;
    } catch (const std::exception&) {
        return std::nullopt;
    }
#else
    return std::nullopt;
#endif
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

std::optional<std::uint64_t> decoder_pairings(const Grey& grey) {
    const auto patterns = decoder_patterns(grey);
    if (!patterns) return std::nullopt;
    std::vector<int> sizes;
    for (const DecoderPattern& pattern : *patterns) sizes.push_back(pattern.size);
    return decoder_pairings(std::move(sizes));
}

}  // namespace lumo
