#include "app/window_conf.hpp"

#include "app/window_icon.hpp"

namespace lumo {
namespace {

constexpr int WINDOW_WIDTH = 1000;
// The window library's own default height; the program sets only the width.
constexpr int DEFAULT_WINDOW_HEIGHT = 600;
constexpr int WINDOW_SAMPLES = 4;

}  // namespace

WindowConf window_conf() {
    WindowConf conf;
    conf.title = WINDOW_TITLE;
    conf.width = WINDOW_WIDTH;
    conf.height = DEFAULT_WINDOW_HEIGHT;
    conf.samples = WINDOW_SAMPLES;
    conf.high_dpi = true;
    conf.fullscreen = false;
    conf.resizable = true;
    for (std::uint32_t size : WINDOW_ICON_SIZES) {
        conf.icons.push_back({size, window_icon(size)});
    }
    return conf;
}

}  // namespace lumo
