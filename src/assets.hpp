#pragma once
// Files embedded into the program's read-only data at build time (cmake/embed.cmake).
#include <span>

namespace lumo::assets {

std::span<const unsigned char> DejaVuSans_ttf();

}  // namespace lumo::assets
