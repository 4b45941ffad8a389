#pragma once
// A raw loopback HTTP peer for tests: sends bytes as given, reads until the server closes.
#include <boost/asio.hpp>
#include <string>

namespace dv::monitor::testing {

inline std::string http_exchange(std::uint16_t port, const std::string& request) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  asio::write(s, asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  char buf[4096];
  for (;;) {
    const size_t n = s.read_some(asio::buffer(buf), ec);
    out.append(buf, n);
    if (ec) break;
  }
  return out;
}

inline std::string get(std::uint16_t port, const std::string& target, const std::string& extra = "") {
  return http_exchange(
      port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n");
}

// Like get(), but "" when nothing listens.
inline std::string get_or_empty(std::uint16_t port, const std::string& target) {
  try {
    return get(port, target);
  } catch (const std::exception&) {
    return "";
  }
}

inline std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

}  // namespace dv::monitor::testing
