#include "app/window_icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "app/image_resize.hpp"
#include "app/window_conf.hpp"
#include "base/fatal.hpp"

namespace lumo {
namespace {

RgbaImage filled(std::uint32_t width, std::uint32_t height, std::array<unsigned char, 4> rgba) {
    RgbaImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
    }
    return image;
}

// Black and white squares of `cell` pixels.
RgbaImage checkerboard(std::uint32_t size, std::uint32_t cell) {
    RgbaImage image{size, size, {}};
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const unsigned char v = ((x / cell + y / cell) % 2) ? 255 : 0;
            image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        }
    }
    return image;
}

TEST(WindowIcon, HasFourBytesPerPixelAtEachSizeTheWindowAsksFor) {
    for (auto [size, bytes] : {std::pair{16u, 1024u}, {32u, 4096u}, {64u, 16384u}}) {
        EXPECT_EQ(window_icon(size).size(), bytes) << size;
    }
}

TEST(WindowIcon, IsOpaqueAndKeepsTheArtworkLayout) {
    // The artwork is a dark rounded square on white: corners stay white, the middle stays dark.
    const auto icon = window_icon(32);
    for (std::size_t i = 3; i < icon.size(); i += 4) {
        ASSERT_EQ(icon[i], 255) << "pixel " << i / 4;
    }
    auto pixel = [&](int x, int y) { return &icon[(static_cast<std::size_t>(y) * 32 + x) * 4]; };
    EXPECT_GT(pixel(0, 0)[0], 240);
    EXPECT_LT(pixel(16, 4)[0], 100);
}

TEST(WindowIcon, UndecodablePictureIsAFatalError) {
    const unsigned char not_png[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    try {
        icon_from_png(not_png, 16);
        FAIL() << "no fatal error";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.message(), "Failed to decode icon");
    }
}

TEST(WindowConf, DescribesTheOneWindow) {
    const WindowConf conf = window_conf();
    EXPECT_EQ(conf.title, "Lumo File Sorter");
    EXPECT_EQ(conf.width, 1000);
    EXPECT_EQ(conf.height, 600);
    EXPECT_EQ(conf.samples, 4);
    EXPECT_TRUE(conf.high_dpi);
    EXPECT_FALSE(conf.fullscreen);
    EXPECT_TRUE(conf.resizable);
    ASSERT_EQ(conf.icons.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(conf.icons[i].size, WINDOW_ICON_SIZES[i]);
        EXPECT_EQ(conf.icons[i].rgba.size(), std::size_t{WINDOW_ICON_SIZES[i]} * WINDOW_ICON_SIZES[i] * 4);
    }
}

TEST(Lanczos3Resize, FlatColourStaysExactlyThatColour) {
    struct Case {
        std::uint32_t from_w, from_h, to_w, to_h;
    };
    // Shrinking by whole and odd factors, unequal axes, and enlarging (where the kernel overshoots most).
    for (const Case& c :
         {Case{1024, 1024, 16, 16}, Case{37, 23, 16, 16}, Case{5, 5, 16, 16}, Case{64, 8, 3, 20}}) {
        const RgbaImage out = resize_lanczos3(filled(c.from_w, c.from_h, {200, 30, 90, 255}), c.to_w, c.to_h);
        ASSERT_EQ(out.pixels.size(), std::size_t{c.to_w} * c.to_h * 4);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            ASSERT_EQ(out.pixels[i], 200) << c.from_w << "x" << c.from_h << " -> " << c.to_w << "x" << c.to_h;
            ASSERT_EQ(out.pixels[i + 1], 30);
            ASSERT_EQ(out.pixels[i + 2], 90);
            ASSERT_EQ(out.pixels[i + 3], 255);
        }
    }
}

TEST(Lanczos3Resize, FineCheckerboardShrinksToMidGrey) {
    // A filter that does not widen with the reduction samples single squares and keeps black and white.
    // Output centres fall between source pixels (1024 -> 16), off the grid (1000 -> 16) and on a pixel (990
    // -> 30).
    for (auto [from, to] : {std::pair{1024u, 16u}, {1000u, 16u}, {990u, 30u}}) {
        for (std::uint32_t cell : {1u, 2u}) {
            const RgbaImage out = resize_lanczos3(checkerboard(from, cell), to, to);
            for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
                ASSERT_NEAR(out.pixels[i], 128, 3)
                    << from << " -> " << to << ", cell " << cell << ", pixel " << i / 4;
                ASSERT_EQ(out.pixels[i + 3], 255);
            }
        }
    }
}

TEST(Lanczos3Resize, KeepsAnEdgeInItsPlace) {
    // Left half black, right half white: after shrinking the picture is still symmetric about its middle,
    // which an output grid shifted by part of a pixel would break.
    RgbaImage image{64, 4, {}};
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const unsigned char v = x < 32 ? 0 : 255;
            image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        }
    }
    const RgbaImage out = resize_lanczos3(image, 16, 1);
    for (int x = 0; x < 8; ++x) {
        EXPECT_NEAR(out.pixels[x * 4] + out.pixels[(15 - x) * 4], 255, 1) << x;
        EXPECT_LT(out.pixels[x * 4], 128) << x;
    }
    EXPECT_EQ(out.pixels[0], 0);
    EXPECT_EQ(out.pixels[15 * 4], 255);
}

TEST(Lanczos3Resize, EmptySourceOrTargetGivesAnEmptyPicture) {
    EXPECT_TRUE(resize_lanczos3(RgbaImage{}, 0, 0).pixels.empty());
    EXPECT_EQ(resize_lanczos3(RgbaImage{}, 2, 2).pixels.size(), 16u);
    EXPECT_TRUE(resize_lanczos3(filled(4, 4, {1, 2, 3, 4}), 0, 5).pixels.empty());
}

}  // namespace
}  // namespace lumo
