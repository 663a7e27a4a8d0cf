#include "app/window_icon.hpp"

#include <climits>
#include <memory>

#include "app/image_resize.hpp"
#include "base/assets.hpp"
#include "base/fatal.hpp"

// The decoder is compiled here, private to this file, so no other user of stb_image can clash with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace lumo {
namespace {

constexpr const char* ICON_DECODE_FAILED = "Failed to decode icon";

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::vector<unsigned char> icon_from_png(std::span<const unsigned char> png, std::uint32_t size) {
    if (png.size() > static_cast<std::size_t>(INT_MAX)) {
        fatal(ICON_DECODE_FAILED);
    }
    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    // Asking for four channels turns the RGB picture into RGBA with opaque alpha.
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(png.data(), static_cast<int>(png.size()),
                                                                   &width, &height, &channels_in_file, 4));
    if (!pixels || width <= 0 || height <= 0) {
        fatal(ICON_DECODE_FAILED);
    }
    RgbaImage decoded{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    decoded.pixels.assign(pixels.get(), pixels.get() + std::size_t{decoded.width} * decoded.height * 4);
    return resize_lanczos3(decoded, size, size).pixels;
}

std::vector<unsigned char> window_icon(std::uint32_t size) {
    return icon_from_png(assets::window_icon_png(), size);
}

}  // namespace lumo
