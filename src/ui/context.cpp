/*
 * Turns off the files ImGui would write itself and fills the current context's font atlas.
 */
#include "ui/context.hpp"

#include <imgui.h>

#include "ui/fonts.hpp"

namespace lumo::ui {

void configure_context(float ui_scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    load_fonts(ui_scale);
}

}  // namespace lumo::ui
