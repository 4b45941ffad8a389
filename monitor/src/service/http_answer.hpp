#pragma once
// What one request to the monitor's HTTP service gets, decided from its head alone: the service
// reads heads with this limit and answers through this one class.
#include <boost/beast/http/message.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/http_service.hpp"
#include "service/route_bodies.hpp"

namespace dv::monitor {

inline constexpr std::size_t kMaxRequestHead = 8 * 1024;
using RequestHead = boost::beast::http::request_header<>;

// The origins and Host values allowed, as origin_allowed() and host_allowed() compare them.
std::vector<std::string> allowed_origins(std::string_view scheme, bool allow_dev_origins);
std::vector<std::string> allowed_hosts(std::uint16_t port);

class Answers {
 public:
  // `port` is the one the service listens on (the Host check compares it).
  Answers(const HttpServiceConfig& config, std::uint16_t port);
  // The whole answer, its body the route's file as it is now. A head with two Host or two Origin
  // lines is refused like a foreign one. The answers of a route are kept while its file stays the
  // same (one for each origin sent, in its own spelling), so a request costs no copy of the body.
  std::shared_ptr<const std::string> answer(const RequestHead& request);

 private:
  std::shared_ptr<const std::string> ok(Route route, std::optional<std::string_view> origin);

  std::vector<std::string> origins_, hosts_;
  RouteBodies bodies_;
  struct Kept {
    std::optional<std::string> origin;
    std::shared_ptr<const std::string> answer;
  };
  struct RouteAnswers {
    std::uint64_t version = 0;  // of the body they hold
    std::vector<Kept> kept;
  };
  std::array<RouteAnswers, 4> routes_;
  std::shared_ptr<const std::string> forbidden_, not_allowed_;
};

}  // namespace dv::monitor
