#pragma once
// A modal dialog: centred in the window when it appears and kept there while it is shown, above every
// panel, over a backdrop of black at alpha 100 that covers the whole window and takes the clicks, so the
// widgets beneath do not react while it is shown. It exists only in the frames that draw it: nothing is
// left open in the toolkit when a frame skips it.
#include <imgui.h>

namespace lumo::ui {

// The backdrop's colour: black at alpha 100 of 255.
inline constexpr ImU32 MODAL_BACKDROP = IM_COL32(0, 0, 0, 100);

// Draws the backdrop and opens the dialog's frame, `width` wide (its height fits the contents); draw the
// contents, then call end_modal(). A fixed width keeps the dialog from moving under the mouse when its
// contents change width. `id` keeps dialogs apart; it is not shown.
void begin_modal(const char* id, float width);

// Closes the dialog's frame. True when the user dismissed the dialog in this frame: a click on the
// backdrop, or Escape while no pop-up of the toolkit (such as a menu) is showing. A click within the
// double-click time of the dialog's appearing is the second half of the double click that opened it, not
// a dismissal.
bool end_modal();

}  // namespace lumo::ui
