/*
 * Wraps a copy of an icon's RGBA pixels, four bytes each and rows without padding, in a GdkPixbuf
 * that keeps its own reference to the bytes.
 */
#include "shell/gtk/icon_pixbuf.hpp"

namespace dv::shell::gtk {

GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4) return {};
  GObjectPtr<GBytes> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()), g_bytes_unref);
  return GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
}

}  // namespace dv::shell::gtk
