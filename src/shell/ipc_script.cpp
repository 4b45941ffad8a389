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

std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
  // Both go in as JSON string literals, so no text of an event can break out of the call.
  return "window.__DV_IPC__&&window.__DV_IPC__.dispatch(" +
         Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace) + ",JSON.parse(" +
         Json(std::string(payload_json)).dump(-1, ' ', false, Json::error_handler_t::replace) + "));";
}

}  // namespace dv::shell
