/*
 * Reads monitors, pointer and compositing from GDK and multiplies coordinates and sizes by the
 * scale factor, so callers get physical pixels.
 */
#include "shell/gtk/screen.hpp"

#include <gtk/gtk.h>

namespace dv::shell::gtk {

std::vector<MonitorInfo> list_monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // A desktop need not name a primary monitor; the one at the origin then takes that role.
  if (!primary) primary = gdk_display_get_monitor_at_point(display, 0, 0);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    const double s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    // At scale 2 a monitor 1920 units wide is reported as 3840 pixels; the work area is scaled
    // alike.
    out.push_back({model ? model : "",
                   {g.x * s, g.y * s},
                   {g.width * s, g.height * s},
                   {wa.x * s, wa.y * s},
                   {wa.width * s, wa.height * s},
                   s,
                   m == primary});
  }
  return out;
}

std::optional<Position> pointer_position() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A seat can lack a pointer, which is reported as no position rather than as 0, 0.
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const double s = gdk_window_get_scale_factor(gdk_get_default_root_window());
  return Position{x * s, y * s};
}

bool screen_composites() {
  GdkScreen* screen = gdk_screen_get_default();
  // Both are needed: the visual supplies the alpha channel, the compositor blends it.
  return screen && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr;
}

double window_scale(GtkWidget* window) { return gtk_widget_get_scale_factor(window); }

}  // namespace dv::shell::gtk
