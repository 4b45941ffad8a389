#pragma once
// The page side of the channel, injected into every page of ours before its own scripts run:
// window.__DV_IPC__ with invoke(cmd, args) → Promise and listen(event, handler) → Promise<unlisten>.
// It posts {"cmd", "args"} (or "bytes", Base64, for a Uint8Array body) to the script message
// handler "dv" and receives {"ok", "value"}; native events arrive through __DV_IPC__.dispatch.
// Every message starts with `frame_key` and a line feed: the script runs in the top frame only and
// keeps the key to itself, so a message without it came from another frame (the handler itself is
// reachable from every frame of the page).
// When the handler "dvprobe" exists (test builds of the environment only), every settled call is
// reported to it.
#include <string>
#include <string_view>

namespace dv::shell {

std::string ipc_script(std::string_view frame_key);

// Appends the statement that hands one native event to the page's listeners; the statements of
// several events run one after the other in one script. `payload_json` is valid JSON text.
void append_event_dispatch(std::string& script, std::string_view event, std::string_view payload_json);

}  // namespace dv::shell
