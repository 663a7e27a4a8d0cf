#pragma once
// Kept apart from the tests: Xlib's macros (None, Status, Bool) clash with GoogleTest.
#include <string>

namespace lumo::test {

// Asks the window `window_id` (decimal) on `display` to close, as a window manager's close button does.
bool close_x11_window(const std::string& display, const std::string& window_id);

}  // namespace lumo::test
