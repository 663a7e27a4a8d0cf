/*
 * Keeps the look and the UI scale in ImGui's own style, so the calls here need a current ImGui
 * context. The window facts sit in one static that the shell fills and draw_loading_screen()
 * reads. The loading frame sets the look before the scale, which works because apply_ui_scale()
 * rebuilds the style but carries the colours over.
 */
#include "ui/themes.hpp"

#include <imgui.h>

#include <algorithm>
#include <iterator>

#include "ui/fonts.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace lumo {
namespace {

constexpr float FALLBACK_UI_SCALE = 1.5f;
constexpr const char* LOADING_PANEL_ID = "##loading_panel";

WindowFacts& facts_storage() {
    static WindowFacts facts;
    return facts;
}

}  // namespace

void set_window_facts(const WindowFacts& facts) {
    facts_storage() = facts;
}
const WindowFacts& window_facts() {
    return facts_storage();
}

float ui_scale_for(const WindowFacts& facts) {
    return facts.content_scale > 0.0f ? facts.content_scale : FALLBACK_UI_SCALE;
}

void set_look(Look look) {
    if (look == Look::light) {
        ImGui::StyleColorsLight();
    } else {
        ImGui::StyleColorsDark();
    }
}

Look current_look() {
    // The mean of red, green and blue tells the looks apart: 0.94 in each channel gives 0.94,
    // above 0.5, so light.
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    return (bg.x + bg.y + bg.z) / 3.0f > 0.5f ? Look::light : Look::dark;
}

void apply_ui_scale(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4 colours[ImGuiCol_COUNT];
    std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(colours));
    // ScaleAllSizes() multiplies the sizes it finds, so starting from the defaults keeps repeated
    // calls from compounding: 1.5 asked twice stays 1.5, not 2.25.
    style = ImGuiStyle();
    std::copy(std::begin(colours), std::end(colours), std::begin(style.Colors));
    style.ScaleAllSizes(scale);

    // The font is normally rasterised for this very scale already (the shell loads it so); otherwise
    // stretch it to the asked size rather than show text at the wrong size.
    ImGuiIO& io = ImGui::GetIO();
    const ImFont* font = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
    // A font rasterised for scale 1 and asked for 1.5 is stretched by 1.5; without a usable font
    // the factor is 1.
    io.FontGlobalScale = font && font->FontSize > 0.0f ? ui::BASE_FONT_PIXELS * scale / font->FontSize : 1.0f;
}

void draw_loading_screen(const WindowFacts& facts) {
    set_look(Look::light);
    if (facts.system_look) {
        set_look(*facts.system_look);
    }
    apply_ui_scale(ui_scale_for(facts));

    ui::PanelLayout layout;
    if (layout.begin_central(LOADING_PANEL_ID)) {
        ui::text(LOADING_TEXT);
    }
    layout.end();
}

void draw_loading_screen() {
    draw_loading_screen(window_facts());
}

}  // namespace lumo
