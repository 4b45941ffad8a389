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

}  // namespace dv::shell::gtk
