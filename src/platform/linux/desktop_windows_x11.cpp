// Windows of an X11 display: the window manager's client list (or the root's children without a
// manager), each window's _NET_WM_PID, and raising through _NET_ACTIVE_WINDOW, confirmed by
// reading the active window back.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/desktop_windows.hpp"

namespace dv::platform {
namespace {

// Time between two looks at the active window while raise waits for its confirmation.
constexpr auto kConfirmPoll = std::chrono::milliseconds(20);

// An X call made without a window that still exists must not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Holds one display connection for its whole life. Without a display it stays usable: available()
// is false, windows_of gives nothing and raise fails.
class X11Windows final : public DesktopWindows {
 public:
  explicit X11Windows(std::chrono::milliseconds confirm_wait) : confirm_wait_(confirm_wait) {
    // An unset or empty DISPLAY counts as no display; XOpenDisplay(nullptr) reads the same
    // variable.
    if (const char* d = std::getenv("DISPLAY"); d && *d) display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // Xlib has one error handler for the whole process, and its default one exits. Failed requests
    // now show only in the return values, which is why those are checked below.
    XSetErrorHandler(ignore_x_error);
    root_ = DefaultRootWindow(display_);
    // False has the server create an atom it does not know yet, so a later lookup simply finds no
    // such property.
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
    client_list_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    state_ = XInternAtom(display_, "_NET_WM_STATE", False);
    hidden_ = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
    wm_state_ = XInternAtom(display_, "WM_STATE", False);
  }
  ~X11Windows() override {
    if (display_) XCloseDisplay(display_);
  }

  bool available() override { return display_ != nullptr; }

  std::vector<DesktopWindow> windows_of(std::span<const int> pids) override {
    std::vector<DesktopWindow> out;
    if (!display_) return out;
    for (Window w : top_level_windows()) {
      const auto pid = cardinal(w, pid_atom_);
      // Windows that do not state their process are left out, since nothing ties them to the
      // wanted ones.
      if (!pid || std::find(pids.begin(), pids.end(), static_cast<int>(*pid)) == pids.end()) continue;
      XWindowAttributes attrs{};
      // The window may have closed since it was listed, which makes the call fail. InputOnly
      // windows never show anything and are skipped too.
      if (!XGetWindowAttributes(display_, w, &attrs) || attrs.c_class == InputOnly) continue;
      DesktopWindow d;
      d.id = w;
      d.pid = static_cast<int>(*pid);
      d.width = attrs.width;
      d.height = attrs.height;
      d.minimized = minimized(w);
      // Some managers keep a minimized window mapped, so being viewable is not enough.
      d.visible = attrs.map_state == IsViewable && !d.minimized;
      out.push_back(d);
    }
    return out;
  }

  // Asks for the window to come forward, then waits until it is seen to be active. False means it
  // was not confirmed in time; the request itself is not taken back, so the window may still come
  // up later.
  bool raise(const DesktopWindow& window) override {
    if (!display_) return false;
    const Window w = static_cast<Window>(window.id);
    // A manager decides about stacking and focus, so it is asked by a message to the root window.
    // Without one the window is mapped, raised and focused directly.
    if (window_manager_running()) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = active_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;  // from a pager or tool: not subject to focus-stealing prevention
      e.xclient.data.l[1] = CurrentTime;
      // A window manager selects these two event masks on the root, so the message reaches it.
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XMapRaised(display_, w);
      XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    }
    // Requests wait in Xlib's buffer; they are sent before the time limit starts to count.
    XFlush(display_);
    const auto deadline = std::chrono::steady_clock::now() + confirm_wait_;
    for (;;) {
      // Looked at before the deadline is tested, so even a wait of zero checks once. With 50 ms
      // the looks fall at about 0, 20, 40 and 60 ms, so the last may come up to one poll late.
      if (active_window() == w) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kConfirmPoll);
    }
  }

 private:
  // Prefers the manager's list, because a manager may wrap windows in frames of its own, and the
  // root's children are then the frames. An absent or empty list falls back to the root's
  // children.
  std::vector<Window> top_level_windows() {
    std::vector<Window> out;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root_, client_list_, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
      // Xlib hands out format-32 items as unsigned long, even where that is 64 bits wide, so the
      // data must not be read as 32-bit integers.
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      out.assign(ids, ids + count);
    }
    if (data) XFree(data);
    if (!out.empty()) return out;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display_, root_, &root, &parent, &children, &n)) out.assign(children, children + n);
    if (children) XFree(children);
    return out;
  }

  // Reads the first item of a 32-bit property, none when it is absent or of another format. Any
  // type is accepted because WM_STATE, read through here as well, is not of type CARDINAL.
  std::optional<unsigned long> cardinal(Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display_, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
      value = *reinterpret_cast<const unsigned long*>(data);
    if (data) XFree(data);
    return value;
  }

  // Two marks are tried: the hidden state among the window's _NET_WM_STATE atoms, then the older
  // WM_STATE, whose first item is the state and equals IconicState for an iconified window.
  bool minimized(Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool hidden = false;
    if (XGetWindowProperty(display_, w, state_, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      hidden = std::find(atoms, atoms + count, hidden_) != atoms + count;
    }
    if (data) XFree(data);
    if (hidden) return true;
    const auto icccm = cardinal(w, wm_state_);
    return icccm && *icccm == IconicState;
  }

  // Goes by the property a compliant manager sets on the root. It is read anew on each call, so a
  // manager that starts during raise's wait is noticed.
  bool window_manager_running() {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const bool present = XGetWindowProperty(display_, root_, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                            &after, &data) == Success &&
                         data && count == 1;
    if (data) XFree(data);
    return present;
  }

  // The window manager's active window, else the window holding the input focus.
  Window active_window() {
    if (window_manager_running()) {
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      Window w = 0;
      if (XGetWindowProperty(display_, root_, active_, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
              Success &&
          data && count == 1)
        w = *reinterpret_cast<const Window*>(data);
      if (data) XFree(data);
      // Zero when the manager names no active window; no real window has that id, so raise keeps
      // waiting.
      return w;
    }
    Window focus = 0;
    int revert;
    // May report None or PointerRoot instead of a window; neither equals a real window's id.
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  std::chrono::milliseconds confirm_wait_;
  // Null when there is no display; root_ and the atoms then stay zero and are not used.
  Display* display_ = nullptr;
  Window root_ = 0;
  Atom pid_atom_ = 0, client_list_ = 0, active_ = 0, state_ = 0, hidden_ = 0, wm_state_ = 0;
};

}  // namespace

// Gives an object even without a display; callers learn of that from available().
std::unique_ptr<DesktopWindows> system_desktop_windows(std::chrono::milliseconds confirm_wait) {
  return std::make_unique<X11Windows>(confirm_wait);
}

}  // namespace dv::platform
