#pragma once
// The program's small widgets over Dear ImGui. Every widget drawn here reports what it drew (kind, text,
// rectangle, id) to an optional item sink, so headless tests can find items by their text and click them.
// Texts are drawn as they are: never read as a format string, and "##" or "%" in them is shown.
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::ui {

enum class ItemKind {
    text,     // plain label
    heading,  // label in the heading font
    strong,   // emphasised label
    link,     // clickable label in the link style
    label,    // label with a background colour
    button,
    checkbox,
    hyperlink,
    menu_button,  // opens a drop-down
    menu_entry,   // a button inside a drop-down
    look_toggle,  // light/dark switch
    hover_text,   // a tooltip being shown
};

const char* item_kind_name(ItemKind kind);

struct Item {
    ItemKind kind = ItemKind::text;
    std::string text;
    ImVec2 min;  // screen rectangle
    ImVec2 max;
    ImGuiID id = 0;                   // 0 for items that take no input
    bool visible = true;              // inside its window's clip rectangle
    std::optional<bool> checked;      // checkboxes
    std::optional<ImU32> background;  // labels with a background colour

    ImVec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

using ItemSink = std::function<void(const Item&)>;

// Installs the sink every widget reports to and returns the previous one; an empty sink reports nothing.
ItemSink set_item_sink(ItemSink sink);

// Opens a web address: the default browser (open_link) unless replaced; tests record the request.
using LinkOpener = std::function<void(const std::string& url)>;
LinkOpener set_link_opener(LinkOpener opener);

// A plain label.
void text(std::string_view s);

// A label in the heading font.
void heading(std::string_view s);

// An emphasised label (bold).
void strong(std::string_view s);

// A label in the link style that acts on a click (true in the frame it is clicked) and opens nothing
// itself; for links to local things such as folders.
bool link(std::string_view s);

// A label in `ink` on a filled rectangle of `background`: a fixed background needs a text colour chosen
// with it, since the look's own text colour may not show on it.
void label(std::string_view s, ImU32 background, ImU32 ink);

// A button showing `s`; true in the frame it is clicked. Its id comes from the text: where the same text
// is drawn twice in one window, keep the two apart with ImGui::PushID.
bool button(std::string_view s);

// A checkbox labelled `s`, bound to `value`; true in the frame a click flips it.
bool checkbox(std::string_view s, bool& value);

// The address `url` shown as a link; a click hands it to the link opener. True in the frame it is clicked.
bool hyperlink(std::string_view url);

// A tooltip `s` for the item drawn just before, while the mouse is over it.
void hover_text(std::string_view s);

// A button `s` with a drop-down under it. Returns true while the drop-down is open; then draw its entries
// and call end_menu_button(). A click outside the drop-down closes it.
bool begin_menu_button(std::string_view s);
void end_menu_button();

// A button inside a drop-down; a click closes the drop-down. True in the frame it is clicked.
bool menu_entry(std::string_view s);

// Texts of the look toggle: it shows the look a click switches to.
inline constexpr const char* MOON_TEXT = "\xF0\x9F\x8C\x99";  // 🌙
inline constexpr const char* SUN_TEXT = "\xE2\x98\x80";       // ☀
inline constexpr const char* SWITCH_TO_DARK_TEXT = "Switch to dark mode";
inline constexpr const char* SWITCH_TO_LIGHT_TEXT = "Switch to light mode";

// A small button that switches between the light and the dark look, with its hover text.
// True in the frame it switched.
bool look_toggle();

}  // namespace lumo::ui
