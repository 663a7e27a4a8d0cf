#include "qr/qr_binarized.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumo {

namespace {

// Blocks whose grey levels span no more than this take their neighbours' black point.
constexpr int MIN_DYNAMIC_RANGE = 24;

// Which of 64 pixels are dark, each against its own threshold (dark is at most the threshold), as the
// bits of a word, the first pixel in the lowest bit.
std::uint64_t dark_mask(const std::uint8_t* pixels, const std::uint8_t* thresholds) {
#if defined(__SSE2__)
    std::uint64_t mask = 0;
    for (int part = 0; part < WORD_BITS / 16; ++part) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part));
        const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds + 16 * part));
        const __m128i at_most = _mm_cmpeq_epi8(_mm_min_epu8(grey, limit), grey);
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(at_most)))
                << (16 * part);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int bit = 0; bit < WORD_BITS; ++bit)
        mask |= static_cast<std::uint64_t>(pixels[bit] <= thresholds[bit]) << bit;
    return mask;
#endif
}

// The sum, the least and the greatest grey level of each 8 x 8 block of a row of blocks, the last block
// moved back to end at the picture's right edge.
void block_row_stats(const Grey& grey, int top, int blocks, int* sums, int* lows, int* highs) {
    int bx = 0;
#if defined(__SSE2__)
    // Two blocks side by side at a time, each summed in one half of a vector.
    const __m128i zero = _mm_setzero_si128();
    for (const int in_place = grey.width / BLOCK; bx + 1 < in_place; bx += 2) {
        __m128i sum = zero, low = _mm_set1_epi8(static_cast<char>(0xFF)), high = zero;
        for (int y = top; y < top + BLOCK; ++y) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                grey.data + static_cast<std::size_t>(y) * grey.stride + bx * BLOCK));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(pixels, zero));
            low = _mm_min_epu8(low, pixels);
            high = _mm_max_epu8(high, pixels);
        }
        low = _mm_min_epu8(low, _mm_srli_epi64(low, 32));
        low = _mm_min_epu8(low, _mm_srli_epi64(low, 16));
        low = _mm_min_epu8(low, _mm_srli_epi64(low, 8));
        high = _mm_max_epu8(high, _mm_srli_epi64(high, 32));
        high = _mm_max_epu8(high, _mm_srli_epi64(high, 16));
        high = _mm_max_epu8(high, _mm_srli_epi64(high, 8));
        // A block's sum is at most 64 x 255, which its half's lowest 16 bits hold.
        sums[bx] = _mm_cvtsi128_si32(sum) & 0xFFFF;
        sums[bx + 1] = _mm_extract_epi16(sum, 4);
        lows[bx] = _mm_cvtsi128_si32(low) & 0xFF;
        lows[bx + 1] = _mm_extract_epi16(low, 4) & 0xFF;
        highs[bx] = _mm_cvtsi128_si32(high) & 0xFF;
        highs[bx + 1] = _mm_extract_epi16(high, 4) & 0xFF;
    }
#endif
    for (; bx < blocks; ++bx) {
        const int left = std::min(bx * BLOCK, grey.width - BLOCK);
        int sum = 0, low = 255, high = 0;
        for (int y = top; y < top + BLOCK; ++y) {
            const std::uint8_t* row = grey.data + static_cast<std::size_t>(y) * grey.stride + left;
            for (int x = 0; x < BLOCK; ++x) {
                sum += row[x];
                low = std::min<int>(low, row[x]);
                high = std::max<int>(high, row[x]);
            }
        }
        sums[bx] = sum;
        lows[bx] = low;
        highs[bx] = high;
    }
}

// Each block's threshold, row by row: the mean of the 5 x 5 black points around it, kept inside the picture.
// A block of little contrast takes the black point of the blocks above and to its left, and they theirs:
// a block's threshold rests on every block above and to the left of it, as far as the picture's corner.
std::vector<int> block_thresholds(const Grey& grey, int blocks_x, int blocks_y) {
    std::vector<int> black(static_cast<std::size_t>(blocks_x) * blocks_y);
    const auto black_at = [&](int bx, int by) -> int& {
        return black[static_cast<std::size_t>(by) * blocks_x + bx];
    };
    std::vector<int> block_sum(static_cast<std::size_t>(blocks_x)), block_low(block_sum.size()),
        block_high(block_sum.size());
    for (int by = 0; by < blocks_y; ++by) {
        const int top = std::min(by * BLOCK, grey.height - BLOCK);
        block_row_stats(grey, top, blocks_x, block_sum.data(), block_low.data(), block_high.data());
        for (int bx = 0; bx < blocks_x; ++bx) {
            const int sum = block_sum[bx], low = block_low[bx], high = block_high[bx];
            int point = sum / (BLOCK * BLOCK);
            if (high - low <= MIN_DYNAMIC_RANGE) {
                point = low / 2;
                if (bx > 0 && by > 0) {
                    const int neighbours =
                        (black_at(bx, by - 1) + 2 * black_at(bx - 1, by) + black_at(bx - 1, by - 1)) / 4;
                    if (low < neighbours) point = neighbours;
                }
            }
            black_at(bx, by) = point;
        }
    }
    // Summed down the columns first, then along the row.
    constexpr int SPAN = 2 * BLOCK_REACH + 1;
    std::vector<int> area_sum(black.size()), column_sum_of_span(static_cast<std::size_t>(blocks_x));
    for (int cy = BLOCK_REACH; cy < blocks_y - BLOCK_REACH; ++cy) {
        std::fill(column_sum_of_span.begin(), column_sum_of_span.end(), 0);
        for (int dy = -BLOCK_REACH; dy <= BLOCK_REACH; ++dy) {
            const int* points = black.data() + static_cast<std::size_t>(cy + dy) * blocks_x;
            for (int bx = 0; bx < blocks_x; ++bx) column_sum_of_span[bx] += points[bx];
        }
        int* sums = area_sum.data() + static_cast<std::size_t>(cy) * blocks_x;
        for (int cx = BLOCK_REACH; cx < blocks_x - BLOCK_REACH; ++cx) {
            int sum = 0;
            for (int dx = -BLOCK_REACH; dx <= BLOCK_REACH; ++dx) sum += column_sum_of_span[cx + dx];
            sums[cx] = sum;
        }
    }
    std::vector<int> thresholds(black.size());
    for (int by = 0; by < blocks_y; ++by) {
        const int cy = std::clamp(by, BLOCK_REACH, blocks_y - 1 - BLOCK_REACH);
        for (int bx = 0; bx < blocks_x; ++bx) {
            const int cx = std::clamp(bx, BLOCK_REACH, blocks_x - 1 - BLOCK_REACH);
            thresholds[static_cast<std::size_t>(by) * blocks_x + bx] =
                area_sum[static_cast<std::size_t>(cy) * blocks_x + cx] / (SPAN * SPAN);
        }
    }
    return thresholds;
}

int blocks_across(int side) {
    return (side + BLOCK - 1) / BLOCK;
}

// The block whose threshold decides a pixel: the last block of a row or column is moved back to end at the
// picture's edge, and wins where it overlaps the one before.
int block_of(int at, int side) {
    return at >= side - BLOCK ? blocks_across(side) - 1 : at / BLOCK;
}

// The side of the picture that decides a part's pixels up to `end` (past its last) as the whole side does:
// the blocks as far as two past the part's last, whose black points its thresholds take, at least the five
// that a threshold spans, and one more, so that none of them is the picture's last block, moved back to end
// at its edge.
int deciding_side(int end, int side) {
    const int needed = BLOCK * std::max((end - 1) / BLOCK + BLOCK_REACH + 1, 2 * BLOCK_REACH + 1);
    return needed <= side - BLOCK ? needed : side;
}

}  // namespace

Binarized::Binarized(const Grey& grey) : grey_(grey) {
    blocks_x_ = blocks_across(grey.width);
    blocks_y_ = blocks_across(grey.height);
    threshold_ = block_thresholds(grey, blocks_x_, blocks_y_);
    // Each pixel is asked many times over by the crossings: decide them all once. The last block of a
    // row or column is moved back to end at the edge, and wins where it overlaps the one before.
    // One bit a pixel: the crossings walk columns, and a picture of bits stays in the processor's cache
    // where one of bytes would not. A picture's worth of memory, fresh from the system for every frame,
    // would cost its page faults each time: the thread keeps it for the next frame. It only grows, as
    // shrinking it for a frame's smaller layer would have it filled again for the next full-size frame.
    static thread_local std::vector<std::uint64_t> dark_bits;
    words_ = (grey.width + WORD_BITS - 1) / WORD_BITS;
    const std::size_t words = static_cast<std::size_t>(words_) * grey.height;
    if (dark_bits.size() < words) dark_bits.resize(words);
    dark_ = dark_bits.data();
    // Padded to whole words, so that the last word of a row is decided like the others; the pixels
    // past the row's end are then cleared.
    std::vector<std::uint8_t> row_threshold(static_cast<std::size_t>(words_) * WORD_BITS, 0);
    std::vector<std::uint8_t> padded_row(row_threshold.size(), 0);
    const int last_bits = grey.width - (words_ - 1) * WORD_BITS;
    const std::uint64_t last_word_mask =
        last_bits == WORD_BITS ? ~std::uint64_t{0} : (std::uint64_t{1} << last_bits) - 1;
    int threshold_row_of = -1;
    for (int y = 0; y < grey.height; ++y) {
        const int by = block_of(y, grey.height);
        if (by != threshold_row_of) {
            const int* thresholds = threshold_.data() + static_cast<std::size_t>(by) * blocks_x_;
            for (int bx = 0; bx < blocks_x_; ++bx) {
                const int left = std::min(bx * BLOCK, grey.width - BLOCK);
                std::fill_n(row_threshold.begin() + left, BLOCK, static_cast<std::uint8_t>(thresholds[bx]));
            }
            threshold_row_of = by;
        }
        const std::uint8_t* row = grey.data + static_cast<std::size_t>(y) * grey.stride;
        std::uint64_t* out = dark_ + static_cast<std::size_t>(y) * words_;
        for (int word = 0; word + 1 < words_; ++word)
            out[word] = dark_mask(row + word * WORD_BITS, row_threshold.data() + word * WORD_BITS);
        const int last = (words_ - 1) * WORD_BITS;
        std::copy_n(row + last, last_bits, padded_row.begin());
        out[words_ - 1] = dark_mask(padded_row.data(), row_threshold.data() + last) & last_word_mask;
    }
}

void binarize_part(const Grey& grey, int left, int top, int width, int height,
                   std::vector<std::uint8_t>& part) {
    // A block's threshold rests on the blocks above and to the left of it and on two blocks around it:
    // those below and to the right of the part need not be looked at.
    const Grey deciding{grey.data, deciding_side(left + width, grey.width),
                        deciding_side(top + height, grey.height), grey.stride};
    const int blocks_x = blocks_across(deciding.width);
    const std::vector<int> thresholds = block_thresholds(deciding, blocks_x, blocks_across(deciding.height));
    part.resize(static_cast<std::size_t>(width) * height);
    std::vector<int> block_column(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) block_column[x] = block_of(left + x, deciding.width);
    for (int y = 0; y < height; ++y) {
        const int* block_row =
            thresholds.data() + static_cast<std::size_t>(block_of(top + y, deciding.height)) * blocks_x;
        const std::uint8_t* row = grey.data + static_cast<std::size_t>(top + y) * grey.stride + left;
        std::uint8_t* out = part.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) out[x] = row[x] <= block_row[block_column[x]] ? 0 : 255;
    }
}

}  // namespace lumo
