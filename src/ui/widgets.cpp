/*
 * Draws small widgets as Dear ImGui items and describes them to the installed sink. Buttons, menu
 * buttons and menu entries share framed_button(), both link kinds share link_text(), and the other
 * widgets wrap ImGui's calls or lay out their own item. report() and hover_text() read ImGui's
 * last item, so they must follow the item they belong to before another is registered. The sink
 * and the link opener are process-wide statics without a lock, so they are to be swapped on the
 * thread that draws.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "ui/fonts.hpp"
#include "ui/open_link.hpp"
#include "ui/themes.hpp"

namespace lumo::ui {
namespace {

constexpr const char* DROP_DOWN_ID = "##drop_down";
constexpr const char* LOOK_TOGGLE_ID = "##look_toggle";
constexpr ImGuiWindowFlags DROP_DOWN_FLAGS =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;

// A function-local static is built on first use, so the sink exists however early a caller
// installs one; the reference lets set_item_sink() swap it in place.
ItemSink& sink_storage() {
    static ItemSink sink;
    return sink;
}

LinkOpener& opener_storage() {
    static LinkOpener opener = [](const std::string& url) { open_link(url); };
    return opener;
}

// A string_view need not end in a zero byte, so the ImGui calls get this end pointer along with
// the start.
const char* end_of(std::string_view s) {
    return s.data() + s.size();
}

// Reports the item ImGui registered last.
void report(ItemKind kind, std::string_view s, std::optional<bool> checked = {},
            std::optional<ImU32> background = {}) {
    const ItemSink& sink = sink_storage();
    if (!sink) {
        return;
    }
    // The text is copied into the item, so a sink that copies the item may keep it after the
    // widget's string is gone.
    Item item;
    item.kind = kind;
    item.text.assign(s);
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    item.id = ImGui::GetItemID();
    item.visible = ImGui::IsItemVisible();
    item.checked = checked;
    item.background = background;
    sink(item);
}

// A framed button whose label is drawn verbatim (ImGui's own button would hide what follows "##").
bool framed_button(std::string_view s, ItemKind kind) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // The id hashes the whole text, "##" included, on top of the window's id stack.
    const ImGuiID id = window->GetID(s.data(), end_of(s));
    const ImVec2 label_size = ImGui::CalcTextSize(s.data(), end_of(s), false);
    const ImVec2 pos = window->DC.CursorPos;
    // The frame is the text plus the padding on both sides: a 40 by 13 label with padding 4 by 3
    // gives 48 by 19.
    const ImVec2 size(label_size.x + style.FramePadding.x * 2.0f, label_size.y + style.FramePadding.y * 2.0f);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // ItemSize() moves the layout cursor even for a button that is then clipped, so scrolling does
    // not change the layout.
    ImGui::ItemSize(size, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) {
        // ItemAdd() records id and rectangle before it tests for clipping, so a button scrolled
        // out of view is still reported, with its place and as not visible.
        report(kind, s);
        return false;
    }
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImU32 colour = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                            : hovered       ? ImGuiCol_ButtonHovered
                                                            : ImGuiCol_Button);
    ImGui::RenderNavHighlight(bb, id);
    ImGui::RenderFrame(bb.Min, bb.Max, colour, true, style.FrameRounding);
    const ImVec2 text_min(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y);
    const ImVec2 text_max(bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y);
    ImGui::RenderTextClippedEx(window->DrawList, text_min, text_max, s.data(), end_of(s), &label_size,
                               style.ButtonTextAlign, &bb);
    report(kind, s);
    return pressed;
}

// Lays out a line of text like ImGui's own labels (on the baseline of framed items beside it) and
// returns its rectangle, or nothing when it is clipped away. `id` 0 takes no input.
std::optional<ImRect> add_text_item(std::string_view s, ImGuiID id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size = ImGui::CalcTextSize(s.data(), end_of(s), false);
    // Beside a framed item with a vertical padding of 3 the line's baseline offset is 3, so the
    // text starts 3 pixels lower and lines up with the button's label.
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(bb, id)) {
        return std::nullopt;
    }
    return bb;
}

// A crescent: the disc of radius `r` around `c` less an equal disc shifted up and right. The moon has no
// glyph the toolkit can hold (it lies outside the 16-bit character range), so it is drawn.
void draw_moon(ImDrawList* draw, ImVec2 c, float r, ImU32 colour) {
    // With r = 1 the discs' centres lie d = 0.71 apart, and the circles cross at pa and pb, each h
    // = 0.93 from the midpoint between the centres. The crescent is bounded by two arcs from pa to
    // pb: the outer on the disc itself, the inner on the shifted one. Screen y grows downwards, so
    // the negative y shift points up. A shift of 2r or more would leave no crossing and make h the
    // root of a negative number.
    constexpr float PI = std::numbers::pi_v<float>;
    constexpr int STEPS = 24;
    const ImVec2 shift(r * 0.55f, -r * 0.45f);
    const float d = std::sqrt(shift.x * shift.x + shift.y * shift.y);
    const ImVec2 u(shift.x / d, shift.y / d);
    const ImVec2 n(-u.y, u.x);
    const float h = std::sqrt(r * r - d * d / 4.0f);
    const ImVec2 pa(shift.x / 2 + h * n.x, shift.y / 2 + h * n.y);
    const ImVec2 pb(shift.x / 2 - h * n.x, shift.y / 2 - h * n.y);
    const float away = std::atan2(-u.y, -u.x);
    // The sweep from `from` to `to` that passes through the direction away from the shifted disc.
    auto sweep = [&](float from, float to) {
        // Adding 4 * PI makes the difference positive before fmod(), which would otherwise keep a
        // minus sign. For the outer arc, from 30 to -108 degrees, ccw is 222 and via is 111, so
        // the arc runs +222 degrees. For the inner arc, from 72 to -150, ccw is 138 and via is 69,
        // so it runs +138. Were via the larger, the arc would go the other way round, as ccw less
        // a full turn.
        const float ccw = std::fmod(to - from + 4 * PI, 2 * PI);
        const float via = std::fmod(away - from + 4 * PI, 2 * PI);
        return via < ccw ? ccw : ccw - 2 * PI;
    };
    const float outer_from = std::atan2(pa.y, pa.x);
    const float outer_sweep = sweep(outer_from, std::atan2(pb.y, pb.x));
    const float inner_from = std::atan2(pa.y - shift.y, pa.x - shift.x);
    const float inner_sweep = sweep(inner_from, std::atan2(pb.y - shift.y, pb.x - shift.x));
    auto outer = [&](int i) {
        const float a = outer_from + outer_sweep * static_cast<float>(i) / STEPS;
        return ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a));
    };
    auto inner = [&](int i) {
        const float a = inner_from + inner_sweep * static_cast<float>(i) / STEPS;
        return ImVec2(c.x + shift.x + r * std::cos(a), c.y + shift.y + r * std::sin(a));
    };
    // The crescent is not convex: fill it as a strip of quads without anti-aliasing (which would show
    // seams between them), then smooth its edge with an anti-aliased outline.
    const ImDrawListFlags flags = draw->Flags;
    draw->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (int i = 0; i < STEPS; ++i) {
        // Both arcs are cut into the same number of steps and run the same way, so equal indices
        // face each other. At i = 0 and i = STEPS they meet in pa and pb, which narrows the first
        // and last quad to a point at the tips.
        draw->AddQuadFilled(outer(i), outer(i + 1), inner(i + 1), inner(i), colour);
    }
    draw->Flags = flags;
    // Two open strokes: a closed one would join at the sharp tips, where the joins spike far outwards.
    for (int i = 0; i <= STEPS; ++i) {
        draw->PathLineTo(outer(i));
    }
    draw->PathStroke(colour, ImDrawFlags_None, 1.0f);
    for (int i = 0; i <= STEPS; ++i) {
        draw->PathLineTo(inner(i));
    }
    draw->PathStroke(colour, ImDrawFlags_None, 1.0f);
}

// Text in the link style, underlined under the mouse, that acts like a button.
bool link_text(std::string_view s, ItemKind kind) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImGuiID id = window->GetID(s.data(), end_of(s));
    const auto bb = add_text_item(s, id);
    if (!bb) {
        report(kind, s);
        return false;
    }
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(*bb, id, &hovered, &held);
    // The link style is the look's active button colour, so links follow a change of look.
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_ButtonActive);
    window->DrawList->AddText(bb->Min, colour, s.data(), end_of(s));
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The line sits one pixel above the bottom edge, inside the rectangle that takes the
        // mouse.
        window->DrawList->AddLine(ImVec2(bb->Min.x, bb->Max.y - 1.0f), ImVec2(bb->Max.x, bb->Max.y - 1.0f),
                                  colour);
    }
    report(kind, s);
    return pressed;
}

}  // namespace

// There is no default case, so a compiler that checks switches over enums can point out a kind
// added without a name; "?" is left for values outside the enum.
const char* item_kind_name(ItemKind kind) {
    switch (kind) {
        case ItemKind::heading:
            return "heading";
        case ItemKind::strong:
            return "strong";
        case ItemKind::link:
            return "link";
        case ItemKind::text:
            return "text";
        case ItemKind::label:
            return "label";
        case ItemKind::button:
            return "button";
        case ItemKind::checkbox:
            return "checkbox";
        case ItemKind::hyperlink:
            return "hyperlink";
        case ItemKind::menu_button:
            return "menu_button";
        case ItemKind::menu_entry:
            return "menu_entry";
        case ItemKind::look_toggle:
            return "look_toggle";
        case ItemKind::hover_text:
            return "hover_text";
    }
    return "?";
}

// The returned sink can be passed back in later to restore the earlier state.
ItemSink set_item_sink(ItemSink sink) {
    return std::exchange(sink_storage(), std::move(sink));
}

// The first call returns the built-in opener, so a caller can put it back; an empty opener makes
// clicks on addresses open nothing.
LinkOpener set_link_opener(LinkOpener opener) {
    return std::exchange(opener_storage(), std::move(opener));
}

void text(std::string_view s) {
    ImGui::TextUnformatted(s.data(), end_of(s));
    report(ItemKind::text, s);
}

void heading(std::string_view s) {
    ImGui::PushFont(heading_font());
    ImGui::TextUnformatted(s.data(), end_of(s));
    ImGui::PopFont();
    report(ItemKind::heading, s);
}

void label(std::string_view s, ImU32 background, ImU32 ink) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return;
    }
    if (const auto bb = add_text_item(s, 0)) {
        // The background goes in first because a draw list paints in the order of its calls; the
        // other way round it would cover the text.
        window->DrawList->AddRectFilled(bb->Min, bb->Max, background);
        window->DrawList->AddText(bb->Min, ink, s.data(), end_of(s));
    }
    report(ItemKind::label, s, std::nullopt, background);
}

bool button(std::string_view s) {
    return framed_button(s, ItemKind::button);
}

bool checkbox(std::string_view s, bool& value) {
    // ImGui::Checkbox() takes a zero-terminated string, which a string_view does not promise.
    const std::string text_copy(s);
    // The light look fills an unticked box white on a white dialog: only a frame line shows where it is.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, std::max(1.0f, ImGui::GetStyle().FrameBorderSize));
    const bool changed = ImGui::Checkbox(text_copy.c_str(), &value);
    ImGui::PopStyleVar();
    // Reported after ImGui has handled the click, so `checked` already holds the new value in the
    // frame of the flip.
    report(ItemKind::checkbox, s, value);
    return changed;
}

void strong(std::string_view s) {
    ImGui::PushFont(strong_font());
    ImGui::TextUnformatted(s.data(), end_of(s));
    ImGui::PopFont();
    report(ItemKind::strong, s);
}

bool link(std::string_view s) {
    return link_text(s, ItemKind::link);
}

bool hyperlink(std::string_view url) {
    const bool pressed = link_text(url, ItemKind::hyperlink);
    // The click is still returned as true when no opener is set.
    if (pressed && opener_storage()) {
        opener_storage()(std::string(url));
    }
    return pressed;
}

void hover_text(std::string_view s) {
    if (!ImGui::IsItemHovered()) {
        return;
    }
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(s.data(), end_of(s));
    // Reported before EndTooltip(), while the tooltip is the current window and its text the last
    // item, so rectangle and visibility are the tooltip's own.
    report(ItemKind::hover_text, s);
    ImGui::EndTooltip();
}

bool begin_menu_button(std::string_view s) {
    const bool clicked = framed_button(s, ItemKind::menu_button);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Seeding the popup's id with the button's id gives each menu button its own drop-down, though
    // they share DROP_DOWN_ID.
    ImGui::PushOverrideID(ImGui::GetItemID());
    const ImGuiID popup_id = window->GetID(DROP_DOWN_ID);
    ImGui::PopID();
    if (clicked) {
        ImGui::OpenPopupEx(popup_id);
    }
    // Puts the drop-down's top left corner at the button's bottom left. The rectangle has to be
    // read before BeginPopupEx(), after which the last item may be another one.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y));
    return ImGui::BeginPopupEx(popup_id, DROP_DOWN_FLAGS);
}

// Call this only after begin_menu_button() returned true; ImGui has no popup to end otherwise.
void end_menu_button() {
    ImGui::EndPopup();
}

bool menu_entry(std::string_view s) {
    const bool clicked = framed_button(s, ItemKind::menu_entry);
    if (clicked) {
        // This marks the popup closed but does not end it: the caller still goes on to
        // end_menu_button() in this frame.
        ImGui::CloseCurrentPopup();
    }
    return clicked;
}

bool look_toggle() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    // Read once, so that the picture, the report, the hover text and the switch below agree within
    // the frame.
    const bool light = current_look() == Look::light;
    const char* shown = light ? MOON_TEXT : SUN_TEXT;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float glyph = ImGui::GetFontSize();
    const ImVec2 pos = window->DC.CursorPos;
    // The frame is sized from the font and not from the sign shown, so it stays the same in both
    // looks: a font size of 16 with padding 4 by 3 gives 24 by 22, and a moon of radius 6.4.
    const ImVec2 size(glyph + style.FramePadding.x * 2.0f, glyph + style.FramePadding.y * 2.0f);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // A fixed id, unlike the buttons' text ids, stays the same when the sign changes with the
    // look.
    const ImGuiID id = window->GetID(LOOK_TOGGLE_ID);
    ImGui::ItemSize(size, style.FramePadding.y);
    bool pressed = false;
    if (ImGui::ItemAdd(bb, id)) {
        bool hovered = false;
        bool held = false;
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
        const ImU32 frame = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                               : hovered       ? ImGuiCol_ButtonHovered
                                                               : ImGuiCol_Button);
        ImGui::RenderNavHighlight(bb, id);
        ImGui::RenderFrame(bb.Min, bb.Max, frame, true, style.FrameRounding);
        const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
        const ImVec2 c = bb.GetCenter();
        if (light) {
            draw_moon(window->DrawList, c, glyph * 0.4f, ink);
        } else {
            const ImVec2 sun = ImGui::CalcTextSize(SUN_TEXT);
            window->DrawList->AddText(ImVec2(c.x - sun.x * 0.5f, c.y - sun.y * 0.5f), ink, SUN_TEXT);
        }
    }
    report(ItemKind::look_toggle, shown);
    hover_text(light ? SWITCH_TO_DARK_TEXT : SWITCH_TO_LIGHT_TEXT);
    if (pressed) {
        // Switched last, so the toggle and its hover text are drawn wholly in the old colours;
        // what is drawn after it in this frame already uses the new ones.
        set_look(light ? Look::dark : Look::light);
    }
    return pressed;
}

}  // namespace lumo::ui
