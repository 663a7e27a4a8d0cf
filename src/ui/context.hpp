#pragma once
// The settings every ImGui context of the program starts with: the window's and the headless tests'.

namespace lumo::ui {

// On the current context: nothing saved (no settings or log file), keyboard navigation on (a focused
// button is pressed with the keyboard), and the interface fonts rasterised for `ui_scale`.
void configure_context(float ui_scale);

}  // namespace lumo::ui
