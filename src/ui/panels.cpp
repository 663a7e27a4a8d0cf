/*
 * Divides the window's work area among panels by shrinking one remaining rectangle, min_ to max_.
 * Each edge panel takes its strip off that rectangle before it is drawn, so the order of calls
 * decides who gets the corners, and the central panel, which takes the rest without shrinking it,
 * belongs last. They all open their window through begin(), and end() must follow before the next
 * panel starts, even when the begin call returned false. Sizes carry over from frame to frame in
 * ImGui's own window records, found by id.
 */
#include "ui/panels.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/fonts.hpp"

namespace lumo::ui {
namespace {

constexpr const char* RESIZE_HANDLE_ID = "##panel_resize";
// How far inside its edge a side panel can be grabbed, in points.
constexpr float GRAB_WIDTH = 4.0f;
constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

// Reads the scale off the first font in the atlas, where load_fonts puts the body font: 26 pixels
// at a global scale of 1 give 26 / 13 = 2.
float ui_scale() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImFont* font = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
    return font ? io.FontGlobalScale * font->FontSize / BASE_FONT_PIXELS : io.FontGlobalScale;
}

PanelLayout::PanelLayout() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    min_ = viewport->WorkPos;
    max_ = ImVec2(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y);
}

PanelLayout::PanelLayout(ImVec2 min, ImVec2 max) : min_(min), max_(max) {}

// A panel's first frame has no window to measure, so it gets the minimum. Later, at scale 1,
// contents 30 high with a padding of 8 and a minimum of 20 give max(20, 30 + 16) = 46.
float PanelLayout::fitted_height(const char* id, float min_height) const {
    const float least = min_height * ui_scale();
    const ImGuiWindow* window = ImGui::FindWindowByName(id);
    if (!window) {
        return least;
    }
    // What the contents reached in the frame before (ImGui's own ContentSize lags one frame more).
    const float contents = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    return std::max(least, contents + window->WindowPadding.y * 2.0f);
}

bool PanelLayout::begin(const char* id, ImVec2 pos, ImVec2 size, Edge separator) {
    IM_ASSERT(!open_ && "end() the panel before beginning the next one");
    open_ = true;
    ImGui::SetNextWindowPos(pos);
    // begin_left may take more width than is left, which would make the next panel's width
    // negative.
    ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f)));
    // No frame around a panel: a single separator line along its inner edge keeps panels apart.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // The layout decides the sizes; the toolkit's least window size would let panels overlap.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    const bool visible = ImGui::Begin(id, nullptr, PANEL_FLAGS);
    ImGui::PopStyleVar(3);
    if (separator != Edge::none) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect r = window->Rect();
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
        ImDrawList* draw = window->DrawList;
        // The line lies on the window's outermost pixels, which its own clip rectangle can cut
        // off.
        draw->PushClipRectFullScreen();
        switch (separator) {
            case Edge::top:
                draw->AddLine(r.Min, ImVec2(r.Max.x, r.Min.y), colour);
                break;
            case Edge::bottom:
                draw->AddLine(ImVec2(r.Min.x, r.Max.y - 1.0f), ImVec2(r.Max.x, r.Max.y - 1.0f), colour);
                break;
            case Edge::right:
                draw->AddLine(ImVec2(r.Max.x - 1.0f, r.Min.y), ImVec2(r.Max.x - 1.0f, r.Max.y), colour);
                break;
            case Edge::none:
                break;
        }
        draw->PopClipRect();
    }
    return visible;
}

void PanelLayout::end() {
    IM_ASSERT(open_ && "end() without a begun panel");
    open_ = false;
    ImGui::End();
}

bool PanelLayout::begin_bottom(const char* id, float min_height) {
    // Capped at the height still free, so a tall bar cannot push max_.y above min_.y.
    const float height = std::min(fitted_height(id, min_height), max_.y - min_.y);
    const ImVec2 pos(min_.x, max_.y - height);
    max_.y -= height;
    return begin(id, pos, ImVec2(max_.x - min_.x, height), Edge::top);
}

bool PanelLayout::begin_top(const char* id, float min_height) {
    const float height = std::min(fitted_height(id, min_height), max_.y - min_.y);
    const ImVec2 pos = min_;
    min_.y += height;
    return begin(id, pos, ImVec2(max_.x - min_.x, height), Edge::bottom);
}

bool PanelLayout::begin_left(const char* id, float initial_width, float min_width) {
    const float scale = ui_scale();
    const float least = min_width * scale;
    // Never below the least width, because std::clamp needs ordered bounds: with 50 free and a
    // least of 96, both bounds are 96.
    const float room = std::max(least, max_.x - min_.x);
    const ImGuiWindow* existing = ImGui::FindWindowByName(id);
    // The initial width counts only until the window exists; after that its stored size, including
    // any drag, is the source.
    const float width = std::clamp(existing ? existing->SizeFull.x : initial_width * scale, least, room);
    const ImVec2 pos = min_;
    const ImVec2 size(width, max_.y - min_.y);
    min_.x += width;
    const bool visible = begin(id, pos, size, Edge::right);

    // The grab zone along the right edge: dragging it sets the width the panel has from the next frame on.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float grab = GRAB_WIDTH * scale;
    const ImRect handle(ImVec2(pos.x + width - grab, pos.y), ImVec2(pos.x + width, pos.y + size.y));
    const ImGuiID id_handle = window->GetID(RESIZE_HANDLE_ID);
    ImGui::PushClipRect(handle.Min, handle.Max, false);
    if (ImGui::ItemAdd(handle, id_handle, nullptr, ImGuiItemFlags_NoNav)) {
        bool hovered = false;
        bool held = false;
        // FlattenChildren lets the zone react even where a child window of the panel lies over it.
        ImGui::ButtonBehavior(handle, id_handle, &hovered, &held, ImGuiButtonFlags_FlattenChildren);
        if (hovered || held) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        }
        if (held) {
            // The edge keeps its distance from the mouse that the press found.
            const float edge = ImGui::GetIO().MousePos.x - GImGui->ActiveIdClickOffset.x + grab;
            // With the panel at x 0 and 200 wide, the zone spans 196 to 200. A press at 198 stores
            // an offset of 2, so a mouse at 250 asks for 250 - 2 + 4 = 252.
            const float wanted = std::clamp(edge - pos.x, least, room);
            ImGui::SetWindowSize(window, ImVec2(wanted, size.y));
        }
    }
    ImGui::PopClipRect();
    return visible;
}

// Needs no separator, since the edge panels draw theirs on their inner sides.
bool PanelLayout::begin_central(const char* id) {
    return begin(id, min_, ImVec2(max_.x - min_.x, max_.y - min_.y), Edge::none);
}

}  // namespace lumo::ui
