#pragma once
// The page side of the channel, injected into every page of ours before its own scripts run:
// window.__DV_IPC__ with invoke(cmd, args) → Promise and listen(event, handler) → Promise<unlisten>.
// It posts {"cmd", "args"} (or "bytes", Base64, for a Uint8Array body) to the script message
// handler "dv" and receives {"ok", "value"}; native events arrive through __DV_IPC__.dispatch.
// When the handler "dvprobe" exists (test builds of the environment only), every settled call is
// reported to it.
#include <string>
#include <string_view>

namespace dv::shell {

std::string_view ipc_script();

// The script that hands one native event to the page's listeners.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

}  // namespace dv::shell
