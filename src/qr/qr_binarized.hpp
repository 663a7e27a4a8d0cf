#pragma once
// Dark and light in a grey picture as the QR decoder's binarizer decides them, a bit a pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {

// The decoder's binarizer: 8-pixel blocks, each thresholded at the mean of the 5 x 5 blocks around it,
// blocks of little contrast taking their neighbours' black point. The look must see the same dark and
// light pixels as the decoder, or it could miss a mark that the decoder would have found.
inline constexpr int BLOCK = 8;
inline constexpr int BLOCK_REACH = 2;
inline constexpr int SMALLEST_BINARIZED_SIDE = BLOCK * (1 + 2 * BLOCK_REACH);

// A grey picture, a byte a pixel, rows `stride` bytes apart.
struct Grey {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// Pixels a word of the binarized picture holds.
inline constexpr int WORD_BITS = 64;

// Dark and light as the decoder's binarizer decides them.
class Binarized {
public:
    explicit Binarized(const Grey& grey);

    int width() const { return grey_.width; }
    int height() const { return grey_.height; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < grey_.width && y < grey_.height; }

    bool dark(int x, int y) const {
        return (dark_[static_cast<std::size_t>(y) * words_ + static_cast<unsigned>(x) / WORD_BITS] >>
                (static_cast<unsigned>(x) % WORD_BITS)) &
               1;
    }
    // A row's pixels, WORD_BITS a word, the leftmost in the lowest bit; past the row's end all light.
    const std::uint64_t* row(int y) const { return dark_ + static_cast<std::size_t>(y) * words_; }
    int words() const { return words_; }

private:
    Grey grey_;
    int blocks_x_ = 0;
    int blocks_y_ = 0;
    std::vector<int> threshold_;
    int words_ = 0;
    std::uint64_t* dark_ = nullptr;  // one picture at a time per thread
};

// The width x height part of a picture at left, top, dark (0) and light (255) as the decoder's binarizer
// decides them on the whole picture, a byte a pixel into `part`. A block's threshold rests on blocks as far
// as the picture's corner, so the decoder's own binarizer on the part alone can decide it otherwise.
void binarize_part(const Grey& grey, int left, int top, int width, int height,
                   std::vector<std::uint8_t>& part);

}  // namespace lumo
