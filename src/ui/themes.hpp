#pragma once
// The look (light or dark), the UI scale and the loading frame that fixes both for the run.
#include <optional>

namespace lumo {

enum class Look { light, dark };

// What the window shell knows of the window before the first frame.
struct WindowFacts {
    float content_scale = 0.0f;       // pixels per point the window reports for its display; 0: none
    std::optional<Look> system_look;  // the system's light/dark preference, where the shell reports one
};

// Set by the window shell before the first frame; read by the loading frame.
void set_window_facts(const WindowFacts& facts);
const WindowFacts& window_facts();

// The UI scale for a window: its reported content scale, or 1.5 where it reports none.
float ui_scale_for(const WindowFacts& facts);

// Colours of one of the toolkit's two built-in looks; sizes and fonts are left alone.
void set_look(Look look);
// Which look is in force, read from the toolkit's style (the look lives in the toolkit's memory).
Look current_look();

// Sizes and text scaled to `scale` pixels per point from the toolkit's defaults; colours are kept.
void apply_ui_scale(float scale);

// The single frame shown while start-up runs: sets the look (light, or the system's preference) and the
// UI scale for the rest of the run, and shows "loading..." at the top left of a central panel.
// Call between ImGui::NewFrame and ImGui::Render.
void draw_loading_screen(const WindowFacts& facts);
void draw_loading_screen();  // with window_facts()

inline constexpr const char* LOADING_TEXT = "loading...";

}  // namespace lumo
