/*
 * Gives each window's pages a message channel and decides which messages reach the router.
 * attach() makes a random key, builds it into a script for the top frame and ties the same key to
 * the message handler. on_message() then checks type, key and page address in that order, and
 * routes what is left. Each refusal is still answered, so the page's promise settles.
 */
#include "shell/gtk/ipc_entry.hpp"

#include "core/hex.hpp"
#include "shell/asset_server.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/ipc_script.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <random>

namespace dv::shell::gtk {

namespace {

// 128 random bits as hex: what only the window's own top-frame script knows.
std::string new_frame_key() {
  std::random_device random;
  std::array<std::uint8_t, 16> key;
  for (auto& b : key) b = static_cast<std::uint8_t>(random());
  return hex_lower(key);
}

}  // namespace

void IpcEntry::attach(WebKitUserContentManager* content, const std::string& label) {
  // One link per window; connect_owned deletes it when the signal connection ends, so the handler
  // can use it without owning it.
  auto* link = new Link{this, label, new_frame_key()};
  GObjectPtr<WebKitUserScript> script(
      webkit_user_script_new(ipc_script(link->frame_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(content, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "dv", nullptr);
  connect_owned(content, "script-message-with-reply-received::dv", G_CALLBACK(on_message), link);
}

gboolean IpcEntry::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              Link* link) {
  IpcEntry& self = *link->entry;
  // The reply may be given long after this handler returns, so it and the script context are kept
  // alive by shared pointers that travel with the answer.
  webkit_script_message_reply_ref(reply);
  auto holder = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref);
  auto context = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), g_object_unref);
  // May be called from any thread: the envelope is encoded there, and ui_ carries the JavaScript
  // part to the UI thread.
  Reply answer([&ui = self.ui_, holder, context](bool ok, Json value) {
    ui.invoke([holder, context, envelope = encode_ipc_reply(ok, value)] {
      GObjectPtr<JSCValue> text(jsc_value_new_string(context.get(), envelope.c_str()));
      webkit_script_message_reply_return_value(holder.get(), text.get());
    });
  });
  if (!jsc_value_is_string(message)) {
    answer.reject("Command message is not a string");
    return TRUE;
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(message), g_free);
  std::string_view call(text.get());
  const std::string_view key = link->frame_key;
  // The form is key, newline, call. With the 32-digit key the newline is at index 32, and the
  // length test keeps that index within the text.
  if (!call.starts_with(key) || call.size() == key.size() || call[key.size()] != '\n') {
    answer.reject("Command not allowed from this frame");
    return TRUE;
  }
  // Only our own pages may call: the page the webview shows now must be of the app origin.
  const char* uri = self.address_(link->label);
  if (!uri || !is_app_url(uri)) {
    answer.reject("Command not allowed from this page");
    return TRUE;
  }
  call.remove_prefix(key.size() + 1);
  self.router_.route(link->label, call, answer);
  return TRUE;
}

}  // namespace dv::shell::gtk
