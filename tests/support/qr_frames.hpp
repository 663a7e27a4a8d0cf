#pragma once
// Grey frames holding QR codes, made at test time with the real qrencode, for the QR decoding,
// frame extraction and processing tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

// The modules of a QR code as qrencode lays them out, without quiet zone; true is dark.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Encodes `content` (any bytes but NUL, "-" first included). Throws std::runtime_error when qrencode
// cannot be run or refuses the content.
QrMatrix encode_qr(std::string_view content);

// One grey byte per pixel, row by row from the top-left corner.
struct GreyFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct PlacedQr {
    std::string content;
    std::uint32_t x = 0;  // top-left corner of the code's quiet zone
    std::uint32_t y = 0;
    std::uint32_t module_px = 4;
};

enum class Background {
    White,
    Texture,  // a fixed pseudo-random mid-grey texture, a stand-in for a filmed scene
    Photo,    // smooth shading, soft shapes, hard edges and a little grain, like a filmed room
    // A wall of 15-pixel squares drawn like finder patterns, 20 pixels apart: a tiled wall, a window grid,
    // a checkered backdrop, where every square looks like a corner of a code.
    FinderGrid,
};

// Paints the whole frame with the background; the same background always gives the same pixels.
void fill_background(GreyFrame& frame, Background background);

// Side in pixels of a placed code, quiet zone of four modules on each side included.
std::uint32_t placed_side(const QrMatrix& matrix, std::uint32_t module_px);

// A width x height frame with every code drawn at its place (dark modules 0, light 255, the quiet
// zone light); parts of a code outside the frame are cut off.
GreyFrame qr_frame(std::uint32_t width, std::uint32_t height, const std::vector<PlacedQr>& codes,
                   Background background = Background::White);

// The frame as a binary PGM picture, which both ImageMagick and FFmpeg read.
void write_pgm(const std::filesystem::path& path, const GreyFrame& frame);

}  // namespace lumo::test
