/*
 * Keeps the latest language of a page as a string attached to its view. An injected script posts
 * the language at the start and whenever it differs from the last one sent; on_language() stores
 * it and page_language() reads it back without asking the page. Nothing waits for the script, so a
 * reader gets the last value that has arrived.
 */
#include "shell/gtk/page_language.hpp"

#include "shell/gtk/gobject_ptr.hpp"

#include <memory>

namespace dv::shell::gtk {
namespace {

// The name under which the string hangs on the view; writer and reader must use the same one.
constexpr char kKey[] = "dv-page-lang";

// Reports the page's language at once and on every change: the body's "lang" (a language switch sets
// it there), else the root element's (set before the body exists). Only the top frame: the page itself.
constexpr char kScript[] = R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dvlang;
  if (!handler) return;
  let sent = null;
  let body = null;
  const start = () => {
    const root = document.documentElement;
    if (!root) return;
    const post = () => {
      const lang = String((document.body && document.body.lang) || root.lang || "");
      if (lang !== sent) handler.postMessage((sent = lang));
    };
    const watch = new MutationObserver(() => {
      if (document.body && document.body !== body) {
        body = document.body;
        watch.observe(body, { attributes: true, attributeFilter: ["lang"] });
      }
      post();
    });
    watch.observe(root, { attributes: true, attributeFilter: ["lang"], childList: true });
    if (document.body) {
      body = document.body;
      watch.observe(body, { attributes: true, attributeFilter: ["lang"] });
    }
    post();
  };
  if (document.documentElement) start();
  else document.addEventListener("readystatechange", start, { once: true });
})();)js";

gboolean on_language(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                     WebKitWebView* view) {
  if (jsc_value_is_string(message)) {
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(message), g_free);
    // At most 35 bytes are copied. Setting the data again frees the previous string, and g_free
    // releases the last one with the view.
    g_object_set_data_full(G_OBJECT(view), kKey, g_strndup(text.get(), 35), g_free);  // a language tag is short
  }
  // The page's postMessage returns a promise with this kind of handler; null settles it, and the
  // script ignores the value.
  GObjectPtr<JSCValue> done(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, done.get());
  return TRUE;
}

}  // namespace

// Call this before the page loads, because the script is injected at the document's start. The
// handler gets the view as a plain pointer and does not keep it alive.
void follow_page_language(WebKitUserContentManager* content, WebKitWebView* view) {
  GObjectPtr<WebKitUserScript> script(
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(content, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "dvlang", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::dvlang", G_CALLBACK(on_language), view);
}

// Returns a copy, so a later language change cannot pull the text from under the caller.
std::string page_language(WebKitWebView* view) {
  const auto* lang = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kKey));
  return lang ? lang : "";
}

}  // namespace dv::shell::gtk
