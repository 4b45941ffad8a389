// The X11 window table on a private X server: windows found by the _NET_WM_PID of the process that
// made them, minimized ones told apart, and a raise confirmed only when the window really became
// the active one, without a window manager and with a small EWMH manager run by the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/desktop_windows.hpp"
#include "support/bounded_wait.hpp"
#include "support/private_xvfb.hpp"

// Last: Xlib defines macros (None, Bool) that would clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace dv::platform {
namespace {

// A raise that succeeds returns as soon as it reads back; a busy machine may take its time.
constexpr std::chrono::milliseconds kConfirmed{30'000};

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void set_window_property(Display* d, Window on, const char* name, const std::vector<unsigned long>& windows) {
  XChangeProperty(d, on, atom(d, name), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(windows.data()), static_cast<int>(windows.size()));
}

// A top-level window made by a process of its own, which names itself in _NET_WM_PID, as an
// agent's app does. The process lives as long as the object.
class WindowClient {
 public:
  explicit WindowClient(bool mapped = true) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      Display* d = XOpenDisplay(nullptr);
      if (!d) ::_exit(1);
      const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 640, 480, 0, 0, 0);
      const unsigned long self = static_cast<unsigned long>(::getpid());
      XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&self), 1);
      if (mapped) XMapWindow(d, w);
      XSync(d, False);
      const unsigned long id = w;
      if (::write(ready[1], &id, sizeof id) != sizeof id) ::_exit(1);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    unsigned long id = 0;
    if (dv::test::readable_within(ready[0], std::chrono::seconds(60), "a window client reporting its window") &&
        ::read(ready[0], &id, sizeof id) == sizeof id)
      id_ = id;
    ::close(ready[0]);
  }
  ~WindowClient() {
    if (hold_ >= 0) ::close(hold_);
    dv::test::reap_within(pid_, std::chrono::seconds(30), "a window client ending");
  }
  int pid() const { return pid_; }
  Window id() const { return id_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  Window id_ = 0;
};

// The part of an EWMH window manager the raise relies on: it announces itself, lists its clients,
// and answers _NET_ACTIVE_WINDOW by mapping, raising and naming the window active (or, when told
// to refuse, does nothing, as a manager that prevents focus stealing may).
class TinyManager {
 public:
  TinyManager(std::vector<unsigned long> clients, bool obey) : obey_(obey) {
    d_ = XOpenDisplay(nullptr);
    root_ = DefaultRootWindow(d_);
    check_ = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
    set_window_property(d_, root_, "_NET_SUPPORTING_WM_CHECK", {check_});
    set_window_property(d_, check_, "_NET_SUPPORTING_WM_CHECK", {check_});
    set_window_property(d_, root_, "_NET_CLIENT_LIST", clients);
    XSelectInput(d_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d_, False);
    thread_ = std::thread([this] { loop(); });
  }
  ~TinyManager() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(d_);
  }
  int requests() const { return requests_; }

 private:
  void loop() {
    const Atom active = atom(d_, "_NET_ACTIVE_WINDOW");
    pollfd p{ConnectionNumber(d_), POLLIN, 0};
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == MapRequest) XMapWindow(d_, e.xmaprequest.window);
        if (e.type != ClientMessage || e.xclient.message_type != active) continue;
        ++requests_;
        if (!obey_) continue;
        XDeleteProperty(d_, e.xclient.window, atom(d_, "_NET_WM_STATE"));
        XMapRaised(d_, e.xclient.window);
        set_window_property(d_, root_, "_NET_ACTIVE_WINDOW", {e.xclient.window});
        XFlush(d_);
      }
      ::poll(&p, 1, 50);
    }
  }

  Display* d_ = nullptr;
  Window root_ = 0, check_ = 0;
  bool obey_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

struct X11Windows : ::testing::Test {
  dv::test::PrivateXvfb x;
  Display* d = nullptr;

  void SetUp() override {
    ASSERT_TRUE(x.running());
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  // Marks a window minimized the way a manager does (_NET_WM_STATE_HIDDEN).
  void hide(Window w) {
    const unsigned long hidden = atom(d, "_NET_WM_STATE_HIDDEN");
    XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden), 1);
    XSync(d, False);
  }
};

TEST_F(X11Windows, WindowsAreFoundByTheirProcessAndRaisedWithoutAManager) {
  WindowClient agent, other, unmapped(false);
  const Window anonymous = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);  // no _NET_WM_PID
  XMapWindow(d, anonymous);
  XSync(d, False);

  const auto windows = system_desktop_windows(kConfirmed);
  ASSERT_TRUE(windows->available());
  const int pids[] = {agent.pid(), unmapped.pid()};
  const auto found = windows->windows_of(pids);
  ASSERT_EQ(found.size(), 2u);
  const auto& shown = found[0].id == agent.id() ? found[0] : found[1];
  const auto& hidden = found[0].id == agent.id() ? found[1] : found[0];
  EXPECT_EQ(shown.pid, agent.pid());
  EXPECT_EQ(shown.width, 640);
  EXPECT_EQ(shown.height, 480);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(hidden.id, unmapped.id());
  EXPECT_FALSE(hidden.visible);

  // Without a manager the window is mapped, raised and given the input focus.
  EXPECT_TRUE(windows->raise(hidden));
  const int agent_pid[] = {unmapped.pid()};
  EXPECT_TRUE(windows->windows_of(agent_pid).at(0).visible);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, unmapped.id());
  const int none[] = {other.pid() + 100000};
  EXPECT_TRUE(windows->windows_of(none).empty());
}

TEST_F(X11Windows, AManagerIsAskedThroughTheActiveWindowRequestAndReadBack) {
  WindowClient agent, other;
  hide(agent.id());
  TinyManager manager({agent.id(), other.id()}, true);
  const auto windows = system_desktop_windows(kConfirmed);
  const int pids[] = {agent.pid()};
  auto found = windows->windows_of(pids);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].minimized);
  EXPECT_FALSE(found[0].visible);

  EXPECT_TRUE(windows->raise(found[0]));
  EXPECT_EQ(manager.requests(), 1);
  found = windows->windows_of(pids);
  EXPECT_FALSE(found.at(0).minimized);
}

TEST_F(X11Windows, ARaiseTheManagerIgnoresIsNotClaimed) {
  WindowClient agent;
  TinyManager manager({agent.id()}, false);
  const auto windows = system_desktop_windows();  // the monitor's own wait, waited out
  const int pids[] = {agent.pid()};
  const auto found = windows->windows_of(pids);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(windows->raise(found[0]));
  EXPECT_EQ(manager.requests(), 1);
}

TEST(X11WindowsWithoutDisplay, NothingIsAvailableOrRaised) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved ? saved : "";
  ::unsetenv("DISPLAY");
  const auto windows = system_desktop_windows();
  EXPECT_FALSE(windows->available());
  const int pids[] = {::getpid()};
  EXPECT_TRUE(windows->windows_of(pids).empty());
  EXPECT_FALSE(windows->raise(DesktopWindow{1, ::getpid(), 10, 10, true, false}));
  if (saved) ::setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace dv::platform
