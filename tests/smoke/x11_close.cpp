/*
 * Sends a single WM_DELETE_WINDOW message over its own short-lived X connection; true means the
 * request was sent, not that the window closed.
 */
#include "smoke/x11_close.hpp"

#include <X11/Xlib.h>

namespace lumo::test {

bool close_x11_window(const std::string& display, const std::string& window_id) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Window window = std::stoul(window_id);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    // Format 32 selects the `data.l` items, which are longs even where long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers the event to the client that created the
    // window.
    const Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
    return sent != 0;
}

}  // namespace lumo::test
