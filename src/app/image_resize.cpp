/*
 * Resizes along one axis at a time: make_taps works out, once per axis, which source pixels feed
 * each output position and how strongly, then resize_lanczos3 applies the horizontal table to the
 * source rows and the vertical table to that result. Between the passes the picture has the new
 * width but still the old height. All four channels, alpha included, are weighted alike, and
 * values are rounded to bytes just once, by to_byte at the end.
 */
#include "app/image_resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo {
namespace {

constexpr double LANCZOS_RADIUS = 3.0;

double lanczos3(double x) {
    x = std::abs(x);
    // The formula below is 0/0 at the centre, where its limit is 1.
    if (x < 1e-12) {
        return 1.0;
    }
    if (x >= LANCZOS_RADIUS) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return LANCZOS_RADIUS * std::sin(px) * std::sin(px / LANCZOS_RADIUS) / (px * px);
}

// The taps of one output position along one axis: the first source index and its normalised weights.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

// Both sizes must be above zero: the ratio divides by target_size, and an empty source would leave
// no pixel between lo and hi.
std::vector<Taps> make_taps(std::uint32_t source_size, std::uint32_t target_size) {
    std::vector<Taps> all(target_size);
    const double ratio = static_cast<double>(source_size) / target_size;
    // Shrinking stretches the kernel over `ratio` source pixels per lobe; enlarging keeps it at one.
    const double filter_scale = std::max(ratio, 1.0);
    const double support = LANCZOS_RADIUS * filter_scale;
    const auto last_index = static_cast<std::int64_t>(source_size) - 1;
    for (std::uint32_t i = 0; i < target_size; ++i) {
        // Pixel centres sit at half positions, which lines the two grids up by their edges. Going
        // from 4 pixels to 2, ratio is 2 and output 0 gets centre 0.5, midway between sources 0
        // and 1; its support of 6 is then cut to sources 0 to 3.
        const double centre = (i + 0.5) * ratio - 0.5;
        const auto lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(centre - support)));
        const auto hi =
            std::min<std::int64_t>(last_index, static_cast<std::int64_t>(std::floor(centre + support)));
        Taps& taps = all[i];
        taps.first = static_cast<std::uint32_t>(lo);
        double sum = 0.0;
        std::vector<double> raw;
        raw.reserve(static_cast<std::size_t>(hi - lo + 1));
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double w = lanczos3((static_cast<double>(j) - centre) / filter_scale);
            raw.push_back(w);
            sum += w;
        }
        taps.weights.reserve(raw.size());
        for (double w : raw) {
            // Dividing by the sum makes up for the taps cut off at the borders.
            taps.weights.push_back(static_cast<float>(w / sum));
        }
    }
    return all;
}

unsigned char to_byte(float value) {
    // The kernel has negative lobes, so a sharp edge can push a sum below 0 or above 255, which
    // the cast alone would not hold at the limit.
    return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    RgbaImage out{width, height, std::vector<unsigned char>(std::size_t{width} * height * 4, 0)};
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0) {
        return out;
    }
    const std::vector<Taps> across = make_taps(source.width, width);
    const std::vector<Taps> down = make_taps(source.height, height);

    // Horizontal pass into floats, so the vertical pass works on unrounded values.
    std::vector<float> rows(std::size_t{source.height} * width * 4);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const unsigned char* src_row = source.pixels.data() + std::size_t{y} * source.width * 4;
        float* dst_row = rows.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& taps = across[x];
            float acc[4] = {0, 0, 0, 0};
            const unsigned char* p = src_row + std::size_t{taps.first} * 4;
            for (float w : taps.weights) {
                for (int c = 0; c < 4; ++c) {
                    acc[c] += w * p[c];
                }
                p += 4;
            }
            std::copy(acc, acc + 4, dst_row + std::size_t{x} * 4);
        }
    }

    for (std::uint32_t y = 0; y < height; ++y) {
        const Taps& taps = down[y];
        unsigned char* dst_row = out.pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            // Taps walk down a column here, so one step is a whole row of the target width.
            const float* p = rows.data() + (std::size_t{taps.first} * width + x) * 4;
            for (float w : taps.weights) {
                for (int c = 0; c < 4; ++c) {
                    acc[c] += w * p[c];
                }
                p += std::size_t{width} * 4;
            }
            for (int c = 0; c < 4; ++c) {
                dst_row[std::size_t{x} * 4 + c] = to_byte(acc[c]);
            }
        }
    }
    return out;
}

}  // namespace lumo
