#include "shell/ipc_script.hpp"

#include "core/json.hpp"

namespace dv::shell {

std::string ipc_script(std::string_view frame_key) {
  static constexpr std::string_view script = R"js(
(() => {
  "use strict";
  if (window.__DV_IPC__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.dv) return;
  const post = handlers.dv.postMessage.bind(handlers.dv);
  const probe = handlers.dvprobe;

  const toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };

  const invoke = async (cmd, args) => {
    const message = args instanceof Uint8Array
      ? { cmd, bytes: toBase64(args) }
      : { cmd, args: args === undefined ? {} : args };
    const envelope = JSON.parse(await post(FRAME_KEY + "\n" + JSON.stringify(message)));
    if (probe) probe.postMessage(JSON.stringify({ cmd, ok: envelope.ok, value: envelope.value }));
    if (envelope.ok) return envelope.value;
    throw envelope.value;
  };

  const listeners = new Map();
  const listen = async (event, handler) => {
    await invoke("event.listen", { event });
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      set.delete(entry);
      invoke("event.unlisten", { event }).catch(() => {});
    };
  };

  const dispatch = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const { handler } of [...set]) {
      try { handler(payload); } catch (e) { console.error(e); }
    }
  };

  Object.defineProperty(window, "__DV_IPC__", {
    value: Object.freeze({ invoke, listen, dispatch }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)js";
  // The key goes in as a JSON string literal.
  std::string out(script);
  const std::string placeholder = "FRAME_KEY";
  out.replace(out.find(placeholder), placeholder.size(), Json(std::string(frame_key)).dump());
  return out;
}

namespace {

// `text` (UTF-8) as a JavaScript string literal: quotes, backslashes, control characters and the
// two line separators are escaped, so no text can end the literal or the statement.
void append_string_literal(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // where the run of characters that need no escape began
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool separator =
        c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
    if (c >= 0x20 && c != '"' && c != '\\' && !separator) continue;
    out.append(text.data() + plain, i - plain);
    if (separator) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

}  // namespace

void append_event_dispatch(std::string& script, std::string_view event, std::string_view payload_json) {
  // Both go in as string literals, so no text of an event can break out of the call.
  script += "window.__DV_IPC__&&window.__DV_IPC__.dispatch(";
  append_string_literal(script, event);
  script += ",JSON.parse(";
  append_string_literal(script, payload_json);
  script += "));";
}

}  // namespace dv::shell
