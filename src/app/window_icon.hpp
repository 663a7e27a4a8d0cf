#pragma once
// The window's icon, made from the picture embedded in the program.
#include <cstdint>
#include <span>
#include <vector>

namespace lumo {

// The embedded icon picture resized to `size` × `size`: RGBA bytes row by row, top row first
// (size × size × 4 bytes). A picture that does not decode is a fatal error ("Failed to decode icon").
std::vector<unsigned char> window_icon(std::uint32_t size);

// The same for any PNG picture; window_icon() is this over the embedded one.
std::vector<unsigned char> icon_from_png(std::span<const unsigned char> png, std::uint32_t size);

}  // namespace lumo
