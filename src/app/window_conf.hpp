#pragma once
// How the one window of the program is opened. Settings not listed keep the window library's defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "base/program_title.hpp"

namespace lumo {

inline constexpr std::uint32_t WINDOW_ICON_SIZES[] = {16, 32, 64};

struct WindowIconImage {
    std::uint32_t size = 0;           // width and height in pixels
    std::vector<unsigned char> rgba;  // size × size × 4 bytes, top row first
};

struct WindowConf {
    std::string title;
    int width = 0;
    int height = 0;
    int samples = 0;        // multisampling; the driver may give fewer
    bool high_dpi = false;  // drawn at the display's physical resolution
    bool fullscreen = false;
    bool resizable = true;
    // The least size the window can be given, in points of the interface (times the UI scale for pixels).
    int min_width = 0;
    int min_height = 0;
    std::vector<WindowIconImage> icons;
};

// Title "Lumo File Sorter", 1000 × 600, 4 samples, high-DPI on, windowed, resizable down to the least
// size at which every step row, its hint and the task table's headers read whole, icons of 16, 32, 64.
WindowConf window_conf();

}  // namespace lumo
