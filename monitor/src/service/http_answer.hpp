#pragma once
// What one request to the monitor's HTTP service gets, decided from its head alone: the service
// reads heads with this limit and answers through this one function.
#include <boost/beast/http/message.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "service/http_service.hpp"
#include "service/route_bodies.hpp"

namespace dv::monitor {

inline constexpr std::size_t kMaxRequestHead = 8 * 1024;
using RequestHead = boost::beast::http::request_header<>;

// The whole answer, its body taken from `bodies`; `port` is the one the service listens on (the Host
// check compares it). A head with two Host or two Origin lines is refused like a foreign one.
std::string answer_request(const HttpServiceConfig& config, std::uint16_t port, const RequestHead& request,
                           RouteBodies& bodies);

}  // namespace dv::monitor
