#include "shell/gtk/screen.hpp"

#include <gtk/gtk.h>

namespace dv::shell::gtk {

std::vector<MonitorInfo> list_monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    const char* model = gdk_monitor_get_model(m);
    out.push_back({model ? model : "", {double(g.x), double(g.y)}, {double(g.width), double(g.height)},
                   {double(wa.x), double(wa.y)}, {double(wa.width), double(wa.height)},
                   double(gdk_monitor_get_scale_factor(m))});
  }
  return out;
}

std::optional<Position> pointer_position() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return Position{double(x), double(y)};
}

}  // namespace dv::shell::gtk
