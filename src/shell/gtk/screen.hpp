#pragma once
// The desktop around the windows, in physical pixels: GTK's units on X11 times the (integer, global)
// scale factor. UI thread only.
#include "shell/app.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

namespace dv::shell::gtk {

std::vector<MonitorInfo> list_monitors();
std::optional<Position> pointer_position();
// A compositing screen with an alpha visual: what transparent windows need to show through.
bool screen_composites();
// GTK's units to physical pixels for a window.
double window_scale(GtkWidget* window);
// Two of a window's figures as GTK reads them in its units (`gtk_window_get_position`,
// `gtk_window_get_size`), in physical pixels.
template <typename Pair>
Pair window_pixels(GtkWidget* window, void (*read)(GtkWindow*, gint*, gint*)) {
  int a = 0, b = 0;
  read(GTK_WINDOW(window), &a, &b);
  const double s = window_scale(window);
  return Pair{a * s, b * s};
}

}  // namespace dv::shell::gtk
