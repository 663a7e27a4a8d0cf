#include "app/window_conf.hpp"

#include "app/window_icon.hpp"

namespace lumo {
namespace {

constexpr int WINDOW_WIDTH = 1000;
// The window library's own default height; the program sets only the width.
constexpr int DEFAULT_WINDOW_HEIGHT = 600;
constexpr int WINDOW_SAMPLES = 4;
// Wide enough for the step-3 row with a six-digit count and its hint (about 650 points), and for the side
// panel at its first width beside the task table's five headers; high enough for the five rows of the top
// panel, the bottom bar, the project information of the side panel and the table's header with rows.
constexpr int MIN_WINDOW_WIDTH = 760;
constexpr int MIN_WINDOW_HEIGHT = 420;

}  // namespace

WindowConf window_conf() {
    WindowConf conf;
    conf.title = PROGRAM_TITLE;
    conf.width = WINDOW_WIDTH;
    conf.height = DEFAULT_WINDOW_HEIGHT;
    conf.samples = WINDOW_SAMPLES;
    conf.high_dpi = true;
    conf.fullscreen = false;
    conf.resizable = true;
    conf.min_width = MIN_WINDOW_WIDTH;
    conf.min_height = MIN_WINDOW_HEIGHT;
    for (std::uint32_t size : WINDOW_ICON_SIZES) {
        conf.icons.push_back({size, window_icon(size)});
    }
    return conf;
}

}  // namespace lumo
