#pragma once
// The page ↔ native channel, the same for every backend: a page's message names a command and
// carries JSON arguments or a raw byte body (Base64 in the message); the reply goes back as one
// envelope {"ok": bool, "value": JSON}. Names of the form "group.operation" are the shell's
// built-in operations, admitted per window; every other name goes to the program's invoke handler.
// One name belongs to the page bridge itself: kCloseGuard holds the calling window open.
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "shell/event_listeners.hpp"
#include "shell/shell.hpp"

#include "core/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace dv::shell {

// {"guard": bool}: while true, the calling window's close requests are refused.
inline constexpr std::string_view kCloseGuard = "bridge.close_guard";

struct IpcRequest {
  std::string name;
  Body body;
};

// The longest page message read: the largest one the pages send is a firmware image of up to 8 MiB
// as a list of numbers (up to four characters a byte); longer ones are refused unread.
inline constexpr std::size_t kMaxIpcMessage = 40 * 1024 * 1024;

// {"cmd": name, "args": {...}} or {"cmd": name, "bytes": "<base64>"}, read in time linear in its
// size; the error is the reply's text for a message that is too long or malformed. The bytes are
// canonical standard Base64 only (core/base64.hpp): padding inside the text, white space around it
// or stray low bits make the message malformed, as the pages never send them.
Expected<IpcRequest> parse_ipc_request(std::string_view text);
std::string encode_ipc_reply(bool ok, const Json& value);

// JSON as text that never throws on invalid UTF-8 in strings (replaced by U+FFFD).
std::string dump_json(const Json& value);

class IpcRouter {
 public:
  IpcRouter(App& app, EventListeners& listeners, const Handlers& handlers);

  // One call from the page of window `window` (the label of the sending webview). Settles the
  // reply exactly once, now or later. Runs on the UI thread.
  void route(const std::string& window, std::string_view message, Reply reply);

 private:
  void builtin(const std::string& window, const std::string& operation, const Body& body, const Reply& reply);
  void close_guard(const std::string& window, const Body& body, const Reply& reply);

  App& app_;
  EventListeners& listeners_;
  const Handlers& handlers_;
};

}  // namespace dv::shell
