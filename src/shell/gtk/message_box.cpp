/*
 * Shows the error in a dialog with its own nested loop, so it needs no running main loop.
 */
#include "shell/gtk/message_box.hpp"

#include <gtk/gtk.h>

#include <iostream>
#include <string>

namespace dv::shell::gtk {

void show_error_message_box(std::string_view caption, std::string_view text) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << caption << ": " << text << "\n";
    return;
  }
  const std::string message(text), title(caption);
  // The text is passed as an argument to "%s", so percent signs in it are shown and not read as a
  // format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The window leaves the screen only once pending events are handled, hence the loop after this.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace dv::shell::gtk
