#include "ui/modal.hpp"

#include <imgui_internal.h>

#include <string>

namespace lumo::ui {
namespace {

constexpr const char* BACKDROP_SUFFIX = "##backdrop";
constexpr ImGuiWindowFlags BACKDROP_FLAGS =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags DIALOG_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// Set by begin_modal for end_modal: whether the backdrop was clicked in this frame.
bool backdrop_clicked = false;
// When the backdrop last appeared, in the toolkit's time.
double shown_since = 0.0;

// Whether a pop-up was showing when the dialog was last drawn, and in which frame. Keyboard navigation
// closes a pop-up on Escape before the frame's widgets run, so the Escape that closed a menu must be
// recognised from the frame before.
struct PopUpRecord {
    int frame = -1;
    bool showing = false;
};
PopUpRecord last_pop_ups;

}  // namespace

void begin_modal(const char* id, float width) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();

    const std::string backdrop_id = std::string(id) + BACKDROP_SUFFIX;
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, MODAL_BACKDROP);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(backdrop_id.c_str(), nullptr, BACKDROP_FLAGS);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    // Above the panels every frame, whatever was clicked last.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const ImGuiContext& g = *GImGui;
    if (ImGui::IsWindowAppearing()) shown_since = g.Time;
    const bool opening_double_click = g.Time - shown_since <= g.IO.MouseDoubleClickTime;
    backdrop_clicked =
        ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !opening_double_click;
    ImGui::End();

    // The toolkit's pop-up frame, centred in the window when it appears and left there.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::Begin(id, nullptr, DIALOG_FLAGS);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

bool end_modal() {
    ImGui::End();
    const ImGuiContext& g = *GImGui;
    const bool showing_now = !g.OpenPopupStack.empty();
    const bool showing_before = last_pop_ups.frame == g.FrameCount - 1 && last_pop_ups.showing;
    last_pop_ups = {g.FrameCount, showing_now};
    const bool escape =
        !showing_now && !showing_before && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const bool dismissed = backdrop_clicked || escape;
    backdrop_clicked = false;
    return dismissed;
}

}  // namespace lumo::ui
