#include "core/devtools_targets.hpp"

#include "core/text_file.hpp"

namespace dv {

bool is_loopback_page_target(const DevToolsTarget& target, int port) {
  if (target.type != "page") return false;
  const std::string_view socket = target.socket;
  static constexpr std::string_view kScheme = "ws://";
  if (!istarts_with(socket, kScheme)) return false;
  // The slash after the port ends the number, so port 922 does not accept an address at 9222.
  const std::string rest = "127.0.0.1:" + std::to_string(port) + "/devtools/page/";
  if (!socket.substr(kScheme.size()).starts_with(rest)) return false;
  // Both prefixes have matched by now, so the offset cannot pass the end.
  const auto id = socket.substr(kScheme.size() + rest.size());
  return !id.empty() && id.find_first_of("/?#") == std::string_view::npos;
}

}  // namespace dv
