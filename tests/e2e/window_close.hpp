#pragma once
// The close button of a window's frame, as a window manager sends it: WM_DELETE_WINDOW in a
// WM_PROTOCOLS message to the window (a bare X server has no window manager to do it).
#include <string>

namespace dv::test {

// `window` as xdotool prints it (decimal); false when the display or the window is not there.
bool request_window_close(const std::string& display, const std::string& window);

}  // namespace dv::test
