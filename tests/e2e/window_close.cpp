/*
 * Opens a connection of its own to the named display, sends the window one client message there
 * and reports whether it could be sent.
 */
#include "window_close.hpp"

#include <X11/Xlib.h>

namespace dv::test {

bool request_window_close(const std::string& display, const std::string& window) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
  // XSendEvent only queues the request; XSync waits until the server has processed it.
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

}  // namespace dv::test
