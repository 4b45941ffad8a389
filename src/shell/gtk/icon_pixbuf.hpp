#pragma once
// An application icon as a GdkPixbuf (windows and the tray).
#include "shell/app.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace dv::shell::gtk {

// A copy of the icon's pixels; empty when its size and pixel count disagree.
GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon);

}  // namespace dv::shell::gtk
