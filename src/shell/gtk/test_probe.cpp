/*
 * Logs the objects that page scripts send to a message handler, each marked with its window's
 * label, and answers every message with null. The handler sits on the window's content manager,
 * where one window can also get a script that runs at document start.
 */
#include "shell/gtk/test_probe.hpp"

#include "core/json_input.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <memory>

namespace dv::shell::gtk {
namespace {

struct Link {
  const ProbeLog* probe;
  std::string label;
};

gboolean on_probe(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, Link* link) {
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(message), g_free);
  Json j = parse_bounded_json(text.get());
  if (j.is_object()) {
    // Set after parsing, so they replace what the page sent under these keys: a message with
    // "window": "x" from the main window is still logged as "main".
    j["probe"] = "reply";
    j["window"] = link->label;
    link->probe->write(j);
  }
  // Messages that are not logged get a reply too, as the page's promise stays pending until one
  // comes.
  GObjectPtr<JSCValue> done(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, done.get());
  return TRUE;
}

}  // namespace

void attach_test_probe(const ProbeLog& probe, WebKitUserContentManager* content, const std::string& label) {
  if (!probe.enabled()) return;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "dvprobe", nullptr);
  connect_owned(content, "script-message-with-reply-received::dvprobe", G_CALLBACK(on_probe), new Link{&probe, label});
  if (label != "main" || probe.test_script().empty()) return;
  GObjectPtr<WebKitUserScript> test(
      webkit_user_script_new(probe.test_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(content, test.get());
}

}  // namespace dv::shell::gtk
