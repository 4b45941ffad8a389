/*
 * Answers a page's alert, confirm and prompt with a message box that does not block the main loop:
 * the handler builds and shows the box, takes a reference on WebKit's dialog and returns at once.
 * The answer comes later through two signals in a fixed order. The response stores the result in
 * the dialog and destroys the box; the destruction closes the dialog, which lets the page's script
 * go on, and drops the reference.
 */
#include "shell/gtk/script_dialogs.hpp"

#include "shell/dialog_texts.hpp"
#include "shell/gtk/page_language.hpp"

#include <string>

namespace dv::shell::gtk {
namespace {

// Anything but OK, such as Cancel, Escape or the box's close button, is a refusal. The result has
// to be set before the box is destroyed, because that closes the dialog.
void on_response(GtkDialog* box, gint response, WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the page's prompt gives null, as for Cancel.
      if (response == GTK_RESPONSE_OK)
        if (auto* entry = static_cast<GtkEntry*>(g_object_get_data(G_OBJECT(box), "dv-entry")))
          webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(entry));
      break;
    default:
      break;
  }
  // Runs on_destroy, which gives up the reference, so `dialog` must not be used after this.
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Also when the box goes with its window: the page's script waits until the dialog is closed.
void on_destroy(GtkWidget*, WebKitScriptDialog* dialog) {
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, const ProbeLog* probe) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool prompt = type == WEBKIT_SCRIPT_DIALOG_PROMPT;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM || prompt;
  // FALSE leaves the other kinds, such as the question before a page is left, to WebKit's own
  // handling.
  if (!confirm && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const DialogTexts& texts = dialog_texts(page_language(view));
  const std::string message = webkit_script_dialog_get_message(dialog);
  const std::string ok(texts.ok);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view that is in no window, the call above returns the topmost widget it has, possibly
  // the view itself, which is no GtkWindow.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", message.c_str());
  Json buttons = Json::array();
  if (confirm) {
    const std::string cancel(texts.cancel);
    gtk_dialog_add_button(GTK_DIALOG(box), cancel.c_str(), GTK_RESPONSE_CANCEL);
    buttons.push_back(cancel);
  }
  gtk_dialog_add_button(GTK_DIALOG(box), ok.c_str(), GTK_RESPONSE_OK);
  buttons.push_back(ok);
  if (parent) gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(parent));
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (prompt) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    // Enter in the entry then gives the default response, which is OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry, FALSE, FALSE, 0);
    gtk_widget_show(entry);
    g_object_set_data(G_OBJECT(box), "dv-entry", entry);
  }
  // Keeps the dialog, and with it the waiting script, alive after this handler returns; on_destroy
  // releases it.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_response), dialog);
  g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), dialog);
  gtk_widget_show(box);
  probe->write({{"probe", "message-box"}, {"text", message}, {"buttons", buttons}});
  return TRUE;
}

}  // namespace

void attach_script_dialogs(WebKitWebView* view, const ProbeLog& probe) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), const_cast<ProbeLog*>(&probe));
}

}  // namespace dv::shell::gtk
