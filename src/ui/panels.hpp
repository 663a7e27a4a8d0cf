#pragma once
// Panels that share the window: each takes its space from what the earlier ones left. Top and bottom
// panels run across the remaining width with a height fitted to their contents; a side panel takes the
// left edge of what remains and is resized by dragging its right edge; the central panel fills the rest.
// Sizes are in points (multiplied by the UI scale). The toolkit remembers the side panel's width for the
// run; nothing is saved.
#include <imgui.h>

namespace lumo::ui {

// Screen pixels per point in force: the UI scale set by the loading frame.
float ui_scale();

class PanelLayout {
public:
    PanelLayout();  // the whole window
    PanelLayout(ImVec2 min, ImVec2 max);

    // Each begin_* places one panel; draw its contents when it returns true, and call end() after every
    // begin_*, whatever it returned. The fitted height follows the contents of the frame before.
    bool begin_bottom(const char* id, float min_height);
    bool begin_top(const char* id, float min_height);
    bool begin_left(const char* id, float initial_width, float min_width);
    bool begin_central(const char* id);
    void end();

    // The area not yet taken by a panel.
    ImVec2 remaining_min() const { return min_; }
    ImVec2 remaining_max() const { return max_; }

private:
    enum class Edge { none, top, bottom, right };
    bool begin(const char* id, ImVec2 pos, ImVec2 size, Edge separator);
    float fitted_height(const char* id, float min_height) const;

    ImVec2 min_;
    ImVec2 max_;
    bool open_ = false;
};

}  // namespace lumo::ui
