#pragma once
// The loopback interface as the observers use it: a port for an application's debugging endpoint,
// and a plain HTTP GET to such an endpoint (never through a proxy).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dv::platform {

struct PortPickError {
  bool bind_failed;         // the listener could not be bound (else its port could not be read)
  std::string description;  // the system's error text
};

// A port the system chose for a listener on 127.0.0.1:0; the listener is closed again at once.
Expected<std::uint16_t, PortPickError> pick_loopback_port();

// Binds a listener to 127.0.0.1:port and closes it at once: whether the port is free, and the
// system's error text when it cannot be bound (taken).
Expected<void> loopback_port_free(std::uint16_t port);

// GET http://127.0.0.1:<port><target>, the whole exchange within `timeout`. The body whatever the
// status; none on a connection failure, a time-out, a malformed response or a body over max_body.
std::optional<std::string> loopback_http_get(std::uint16_t port, std::string_view target,
                                             std::chrono::milliseconds timeout, std::size_t max_body = 1 << 20);

}  // namespace dv::platform
