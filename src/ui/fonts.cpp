#include "ui/fonts.hpp"

#include <imgui.h>

#include "base/assets.hpp"

namespace lumo::ui {
namespace {

// Latin, Greek and Cyrillic for file and device names, general punctuation ("—", "…"), arrows, the
// geometric shapes ("▼"), the miscellaneous symbols ("☀") and the replacement character that the
// lossy repair of invalid UTF-8 inserts. Everything else falls back to "?".
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation
    0x20A0, 0x20CF,  // Currency Symbols
    0x2100, 0x21FF,  // Letterlike Symbols, Arrows
    0x2200, 0x22FF,  // Mathematical Operators
    0x2500, 0x26FF,  // Box Drawing, Block Elements, Geometric Shapes, Miscellaneous Symbols
    0xFFFD, 0xFFFD,  // Replacement Character
    0,
};

// Places in the atlas, in the order load_fonts adds them.
constexpr int HEADING_INDEX = 1;
constexpr int STRONG_INDEX = 2;

ImFont* font_at(int index) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return atlas.Fonts.Size > index ? atlas.Fonts[index] : ImGui::GetFont();
}

}  // namespace

ImFont* load_fonts(float ui_scale) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    const auto data = assets::DejaVuSans_ttf();
    // ImGui takes a non-const pointer but only reads the data.
    auto* bytes = const_cast<unsigned char*>(data.data());
    const int size = static_cast<int>(data.size());
    ImFont* body =
        atlas.AddFontFromMemoryTTF(bytes, size, BASE_FONT_PIXELS * ui_scale, &config, GLYPH_RANGES);
    atlas.AddFontFromMemoryTTF(bytes, size, HEADING_FONT_PIXELS * ui_scale, &config, GLYPH_RANGES);
    const auto bold = assets::DejaVuSans_Bold_ttf();
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bold.data()), static_cast<int>(bold.size()),
                               BASE_FONT_PIXELS * ui_scale, &config, GLYPH_RANGES);
    return body;
}

ImFont* heading_font() {
    return font_at(HEADING_INDEX);
}
ImFont* strong_font() {
    return font_at(STRONG_INDEX);
}

}  // namespace lumo::ui
