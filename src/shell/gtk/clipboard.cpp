/*
 * Reads and writes text through GTK's clipboard, where a read is answered later by a callback.
 */
#include "shell/gtk/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace dv::shell::gtk {

void read_clipboard_text(std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // Takes back the copy of done allocated for this request, so it is freed once the call
        // returns.
        std::unique_ptr<Done> fn(static_cast<Done*>(data));
        (*fn)(text ? std::optional<std::string>(text) : std::nullopt);
      },
      new Done(std::move(done)));
}

void write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Must follow the set: it stores what the clipboard holds at this point.
  gtk_clipboard_store(clipboard);
}

}  // namespace dv::shell::gtk
