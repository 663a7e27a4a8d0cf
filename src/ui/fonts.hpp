#pragma once
// The interface font: DejaVu Sans, embedded in the program, because the toolkit's built-in font has no
// glyphs beyond ASCII ("—", "▼", "☀", accented file names).
struct ImFont;

namespace lumo::ui {

// Text height in pixels at a UI scale of 1, the toolkit's own default size.
inline constexpr float BASE_FONT_PIXELS = 13.0f;
// Headings are the same face, larger.
inline constexpr float HEADING_FONT_PIXELS = 18.0f;

// Replaces the fonts of the current ImGui context's atlas with the interface font rasterised for
// `ui_scale` pixels per point, so scaled text stays sharp. The atlas still has to be built (by the
// renderer, or GetTexDataAsRGBA32 without one). The font data stays the program's: the atlas never frees it.
// The body font comes first in the atlas, so it is the toolkit's default; the heading and the strong
// font follow.
ImFont* load_fonts(float ui_scale);

// The heading and the strong (bold) font of the current context's atlas (the body font where missing).
ImFont* heading_font();
ImFont* strong_font();

}  // namespace lumo::ui
