#pragma once
// The monitor's read-only HTTP service on the loopback address: "/history", "/harness-history",
// "/live" and everything else as daily.json, for the program's own pages only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monitor_contract/monitor_paths.hpp"
#include "monitor_contract/monitor_port.hpp"

namespace dv::monitor {

struct HttpServiceConfig {
  MonitorPaths paths;
  std::uint16_t port = kDefaultMonitorPort;  // 0: any free port (tests)
  std::string scheme;                        // the application shell's URL scheme
  bool allow_dev_origins = false;            // the page development server, development builds only
  // For the first byte of a request, and for writing the answer.
  std::chrono::milliseconds read_timeout{2000};
  // From the first byte to the end of the request, however the bytes trickle in.
  std::chrono::milliseconds request_timeout{1000};
  // Connections kept waiting at once. A new one takes the place of the silent one (no byte sent yet)
  // idle longest; only one that has sent bytes takes that of a connection that has, and a silent
  // one finding none silent is closed.
  std::size_t max_connections = 64;
};

enum class Route { history, harness_history, live, daily };

// Case-insensitive prefixes of the target as sent (query included), in this order.
Route route_for(std::string_view target);
bool origin_allowed(std::string_view origin, std::string_view scheme, bool allow_dev_origins);
// Only "127.0.0.1:<port>" and "localhost:<port>": a page that rebinds its own name to 127.0.0.1
// sends its own name here.
bool host_allowed(std::string_view host, std::uint16_t port);

// The whole answer, head and body, byte for byte.
std::string response_ok(std::string_view body, std::optional<std::string_view> origin);
std::string response_forbidden();
std::string response_method_not_allowed();
inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The body of a route: the file's text, "{}" when it is missing; daily.json without "threads" and
// "wb_threads" (compact), or as read when it does not parse.
std::string route_body(const MonitorPaths& paths, Route route);

class HttpService {
 public:
  // Binds 127.0.0.1:<port> (address reuse on); throws std::system_error when it cannot.
  explicit HttpService(HttpServiceConfig config);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  std::uint16_t port() const;
  // Serves until stop(), on the calling thread; many connections at once, each bounded by the
  // time-outs above.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dv::monitor
