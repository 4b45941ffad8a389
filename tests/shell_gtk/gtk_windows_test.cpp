// The GTK backend's window facilities on a real (virtual) X server: frames in physical pixels,
// click-through as an empty input shape, hidden and unfocusable windows, the screen's monitors and
// pointer, and a scale factor of 2.
#include "gtk_shell_fixture.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
// After everything else: Xlib defines macros with common names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace dv::test {
namespace {

using namespace std::chrono_literals;

const std::map<std::string, std::string> kPage = {{"index.html", "<!doctype html><title>p</title><body></body>"}};

shell::Context context_for(const PageAssets& pages) {
  shell::Context c;
  c.identity = {"Test", "com.dorvalink.test", "0"};
  c.csp = "default-src 'self'";
  c.assets = pages.assets();
  return c;
}

shell::WindowOptions capsule_options() {
  shell::WindowOptions o;
  o.label = "floating";
  o.title = "Capsule under test";
  o.size = {124, 42};
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  return o;
}

shell::WindowOptions main_options(std::string title, shell::Size size) {
  shell::WindowOptions o;
  o.label = "main";
  o.title = std::move(title);
  o.size = size;
  return o;
}

// The X side of a window, seen by a client of our own.
class XView {
 public:
  XView() : display_(XOpenDisplay(nullptr)) {}
  ~XView() {
    if (display_) XCloseDisplay(display_);
  }
  Window find(const std::string& title) const { return search(DefaultRootWindow(display_), title); }
  struct Geometry {
    int x, y;
    unsigned width, height;
  };
  Geometry geometry(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, unsigned(a.width), unsigned(a.height)};
  }
  int input_rectangles(Window w) const {
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
    if (r) XFree(r);
    return count;
  }
  bool has_state(Window w, const char* state) const {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                       &format, &n, &after, &data);
    bool found = false;
    const Atom wanted = XInternAtom(display_, state, False);
    for (unsigned long i = 0; data && i < n; ++i) found |= reinterpret_cast<Atom*>(data)[i] == wanted;
    if (data) XFree(data);
    return found;
  }
  bool accepts_input(Window w) const {
    XWMHints* hints = XGetWMHints(display_, w);
    const bool input = !hints || !(hints->flags & InputHint) || hints->input;
    if (hints) XFree(hints);
    return input;
  }
  void warp(int x, int y) const {
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }
  // The colour (0xRRGGBB) a window shows at a point; -1 when it cannot be read.
  long pixel(Window w, int x, int y) const {
    XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const long colour = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return colour;
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Window search(Window at, const std::string& title) const {
    char* name = nullptr;
    if (XFetchName(display_, at, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return at;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(display_, at, &root, &parent, &children, &n))
      for (unsigned i = 0; i < n && !found; ++i) found = search(children[i], title);
    if (children) XFree(children);
    return found;
  }
  Display* display_;
};

// The window's X id once it is mapped.
Window shown(const XView& xv, shell::App& app, const char* title, const char* label) {
  Window w = 0;
  eventually([&] { return (w = xv.find(title)) != 0 && app.is_visible(label) == true; });
  return w;
}

// The pointer moved on the X server, and the shell reading it there.
bool pointer_read_at(const XView& xv, shell::App& app, int x, int y) {
  xv.warp(x, y);
  return eventually([&] {
    const auto p = app.cursor_position();
    return p && p->x == x && p->y == y;
  });
}

// A frame applied in physical pixels, as the X server and the shell both see it afterwards.
::testing::AssertionResult takes_frame(const XView& xv, shell::App& app, Window w, int x, int y, unsigned width,
                                       unsigned height) {
  app.set_physical_position("floating", {x, y});
  app.set_physical_size("floating", {width, height});
  if (!eventually([&] {
        const auto g = xv.geometry(w);
        return g.x == x && g.y == y && g.width == width && g.height == height;
      })) {
    const auto g = xv.geometry(w);
    return ::testing::AssertionFailure() << "X sees " << g.x << "," << g.y << " " << g.width << "x" << g.height;
  }
  if (!eventually([&] {
        const auto p = app.outer_position("floating");
        const auto s = app.inner_size("floating");
        return p && p->x == x && p->y == y && s && s->width == width && s->height == height;
      }))
    return ::testing::AssertionFailure() << "the shell reads another frame";
  return ::testing::AssertionSuccess();
}

// Each test on an X server of its own, skipped where none starts.
class GtkWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.running()) GTEST_SKIP() << "no Xvfb";
  }

 private:
  PrivateXvfb x_;
};

TEST_F(GtkWindows, ACapsuleTakesItsFrameInPhysicalPixelsAndLetsThePointerThroughWhenAsked) {
  PageAssets pages(kPage);
  XView xv;
  ASSERT_TRUE(xv.ok());
  run_shell(context_for(pages), {}, [&](shell::App& app) {
    ASSERT_TRUE(app.create_window(main_options("Main", {1280, 720})));
    ASSERT_TRUE(app.create_window(capsule_options()));
    EXPECT_FALSE(app.create_window(capsule_options())) << "one window per label";
    const Window w = shown(xv, app, "Capsule under test", "floating");
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(takes_frame(xv, app, w, 300, 200, 124, 42));
    EXPECT_TRUE(takes_frame(xv, app, w, 300, 200, 276, 100)) << "a window the user may not resize grows";
    EXPECT_TRUE(takes_frame(xv, app, w, 4, 402, 42, 125)) << "and shrinks";

    EXPECT_GE(xv.input_rectangles(w), 1);
    app.set_ignore_cursor_events("floating", true);
    EXPECT_TRUE(eventually([&] { return xv.input_rectangles(w) == 0; }));
    app.set_ignore_cursor_events("floating", false);
    EXPECT_TRUE(eventually([&] { return xv.input_rectangles(w) >= 1; }));

    EXPECT_TRUE(xv.has_state(w, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(xv.has_state(w, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(app.transparency_supported()) << "a bare X server does not composite";

    const auto monitors = app.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].work_size.width, 1600);
    EXPECT_EQ(monitors[0].work_size.height, 1000);
    EXPECT_TRUE(pointer_read_at(xv, app, 50, 60));

    // A card: created hidden and unfocusable, shown without taking the focus.
    auto card = capsule_options();
    card.label = "floating-detail";
    card.title = "Card under test";
    card.visible = false;
    card.focus = false;
    ASSERT_TRUE(app.create_window(card));
    EXPECT_EQ(app.is_visible("floating-detail"), false);
    app.show("floating-detail");
    const Window c = shown(xv, app, "Card under test", "floating-detail");
    ASSERT_NE(c, 0u);
    // Its hints arrive with the mapping: wait for them rather than read a window that has none yet.
    EXPECT_TRUE(eventually([&] { return !xv.accepts_input(c); }));
    app.set_focusable("floating-detail", true);
    EXPECT_TRUE(eventually([&] { return xv.accepts_input(c); }));

    // A close is done when it returns: the label is free for a new window at once.
    EXPECT_TRUE(app.close("floating"));
    EXPECT_FALSE(app.window_exists("floating"));
    EXPECT_TRUE(app.create_window(capsule_options()));
  });
}

// Before its page has drawn, a window shows the pages' own background colour (base-200 of the light
// theme, the one a bare X server's desktop prefers), never the toolkit's default window colour.
TEST_F(GtkWindows, AWindowShowsThePagesBackgroundUntilItsPageHasDrawn) {
  PageAssets pages({{"index.html", "<!doctype html><title>p</title><link rel=\"stylesheet\" href=\"/red.css\"><body>"},
                    {"red.css", "html, body { background: #ff0000; }"}});
  XView xv;
  ASSERT_TRUE(xv.ok());
  run_shell(context_for(pages), {}, [&](shell::App& app) {
    const auto o = main_options("Background under test", {400, 300});
    ASSERT_TRUE(app.create_window(o));
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = xv.find(o.title)) != 0; }));
    constexpr long kPage = 0xff0000, kBackground = 0xf3f5f9, kUndrawn = 0x000000;
    std::set<long> before;
    ASSERT_TRUE(eventually([&] {
      const long c = xv.pixel(w, 200, 150);
      if (c == kPage) return true;
      if (c >= 0 && c != kUndrawn) before.insert(c);
      return false;
    })) << "the page never drew";
    for (const long c : before) EXPECT_EQ(c, kBackground) << std::hex << "the window showed #" << c;
  });
}

TEST_F(GtkWindows, AtScaleTwoPhysicalPixelsAreTwiceGtksUnits) {
  ::setenv("GDK_SCALE", "2", 1);
  PageAssets pages(kPage);
  XView xv;
  ASSERT_TRUE(xv.ok());
  run_shell(context_for(pages), {}, [&](shell::App& app) {
    ASSERT_TRUE(app.create_window(capsule_options()));
    const Window w = shown(xv, app, "Capsule under test", "floating");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(app.scale_factor("floating"), 2.0);
    EXPECT_TRUE(takes_frame(xv, app, w, 300, 200, 124, 42));
    app.set_position("floating", {10, 20});  // logical
    EXPECT_TRUE(eventually([&] { return xv.geometry(w).x == 20 && xv.geometry(w).y == 40; }));
    const auto monitors = app.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].scale, 2.0);
    EXPECT_EQ(monitors[0].work_size.width, 1600);
    EXPECT_TRUE(pointer_read_at(xv, app, 100, 60));
  });
}

}  // namespace
}  // namespace dv::test
