#include "platform/loopback.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace dv::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const auto kLoopback = asio::ip::make_address_v4("127.0.0.1");

}  // namespace

Expected<std::uint16_t, PortPickError> pick_loopback_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.bind(tcp::endpoint(kLoopback, 0), ec);
  // A failed open is reported as bind_failed too, because bind is skipped once ec is set.
  if (ec) return unexpected(PortPickError{true, ec.message()});
  const auto endpoint = acceptor.local_endpoint(ec);
  if (ec) return unexpected(PortPickError{false, ec.message()});
  return endpoint.port();
}

Expected<void> loopback_port_free(std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  // As a server would bind it: a port whose last connections linger in TIME_WAIT counts as free.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(kLoopback, port), ec);
  // Binding with reuse_address can succeed beside another bound socket that does not listen yet,
  // so listening has to succeed as well.
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return unexpected(ec.message());
  return {};
}

std::optional<std::string> loopback_http_get(std::uint16_t port, std::string_view target,
                                             std::chrono::milliseconds timeout, std::size_t max_body) {
  asio::io_context io;
  std::optional<std::string> body;
  const std::string path(target);
  auto exchange = [&]() -> asio::awaitable<void> {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    stream.expires_after(timeout);  // one deadline for the whole exchange
    co_await stream.async_connect(tcp::endpoint(kLoopback, port), asio::use_awaitable);
    http::request<http::empty_body> request(http::verb::get, path, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set(http::field::connection, "close");
    co_await http::async_write(stream, request, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(max_body);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    body = parser.release().body();
  };
  // The handler drops the exception, be it a refused connection or an exceeded body limit; body is
  // assigned last, so it is then still empty.
  asio::co_spawn(io, exchange, [](std::exception_ptr) {});
  // Returns once the coroutine has ended, so the locals it captured by reference outlive it.
  io.run();
  return body;
}

}  // namespace dv::platform
