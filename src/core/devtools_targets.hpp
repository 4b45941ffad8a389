#pragma once
// The target list a DevTools endpoint serves at "/json/list": an array of objects, one a page,
// frame or worker, each with its kind, title, address and debugger WebSocket address. Read here
// once; each caller parses the body its own way and keeps its own rule for which page it wants, but
// the rule for a page's debugger address is this one.
#include <string>
#include <string_view>
#include <vector>

namespace dv {

struct DevToolsTarget {
  std::string type;  // "page", "iframe", "service_worker", ...
  std::string title;
  std::string url;
  std::string socket;  // "webSocketDebuggerUrl"
  bool operator==(const DevToolsTarget&) const = default;
};

// The targets of a parsed list (either JSON flavour), in order: the array's objects, each member
// "" where it is missing or no text. None when the list is no array.
template <class JsonDocument>
std::vector<DevToolsTarget> devtools_targets(const JsonDocument& list) {
  std::vector<DevToolsTarget> out;
  if (!list.is_array()) return out;
  const auto text = [](const JsonDocument& target, const char* key) {
    const auto it = target.find(key);
    return it != target.end() && it->is_string() ? it->template get<std::string>() : std::string();
  };
  for (const auto& target : list) {
    if (!target.is_object()) continue;
    out.push_back(
        {text(target, "type"), text(target, "title"), text(target, "url"), text(target, "webSocketDebuggerUrl")});
  }
  return out;
}

// Whether the target is a page whose debugger socket is "ws://127.0.0.1:<port>/devtools/page/<id>":
// on the loopback address and at the port it was asked at, so a list can never send a caller to
// another host or another program's port. The scheme is matched without regard to case, as URLs
// are; the path with it, as the endpoint writes it. The id is one non-empty path segment.
bool is_loopback_page_target(const DevToolsTarget& target, int port);

}  // namespace dv
