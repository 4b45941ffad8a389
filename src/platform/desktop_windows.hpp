#pragma once
// The desktop's top-level windows as the monitor needs them to bring an agent's window to the
// front: which windows a process has, and raising one with confirmation that it is now active.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dv::platform {

struct DesktopWindow {
  std::uint64_t id = 0;
  int pid = 0;
  int width = 0, height = 0;
  bool visible = false;  // mapped and not minimized
  bool minimized = false;
};

class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  // False where no window system can be reached (no X11 display): nothing can be raised.
  virtual bool available() = 0;
  // The top-level windows whose owner is one of the processes, in the window system's order.
  virtual std::vector<DesktopWindow> windows_of(std::span<const int> pids) = 0;
  // Restores a minimized window, raises it and makes it the active one; true only when reading the
  // active window back gives this window.
  virtual bool raise(const DesktopWindow& window) = 0;
};

// The X11 display of $DISPLAY (raising through the EWMH _NET_ACTIVE_WINDOW request when a window
// manager runs); without a display, available() is false. A raise waits up to `confirm_wait` for
// the window to read back as the active one.
std::unique_ptr<DesktopWindows> system_desktop_windows(
    std::chrono::milliseconds confirm_wait = std::chrono::milliseconds(600));

}  // namespace dv::platform
