#include "service/http_answer.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"

namespace dv::monitor {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;

std::string head_end(std::string head) { return head + "Content-Length: 0\r\nConnection: close\r\n\r\n"; }

std::string read_or_empty_object(const std::filesystem::path& file) {
  auto text = read_text_file(file);
  return text ? std::move(*text) : std::string("{}");
}

}  // namespace

Route route_for(std::string_view target) {
  if (istarts_with(target, "/history")) return Route::history;
  if (istarts_with(target, "/harness-history")) return Route::harness_history;
  if (istarts_with(target, "/live")) return Route::live;
  return Route::daily;
}

bool origin_allowed(std::string_view origin, std::string_view scheme, bool allow_dev_origins) {
  const std::string s(scheme);
  for (const std::string& allowed : {s + "://localhost", "http://" + s + ".localhost", "https://" + s + ".localhost"})
    if (iequals(origin, allowed)) return true;
  return allow_dev_origins && (iequals(origin, "http://localhost:5173") || iequals(origin, "http://127.0.0.1:5173"));
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  const std::string p = ":" + std::to_string(port);
  return iequals(host, "127.0.0.1" + p) || iequals(host, "localhost" + p);
}

std::string response_ok(std::string_view body, std::optional<std::string_view> origin) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  if (origin) out += "Access-Control-Allow-Origin: " + std::string(*origin) + "\r\nVary: Origin\r\n";
  out += "Cache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::string response_forbidden() { return head_end("HTTP/1.1 403 Forbidden\r\n"); }
std::string response_method_not_allowed() { return head_end("HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\n"); }

std::string route_body(const MonitorPaths& paths, Route route) {
  switch (route) {
    case Route::history:
      return read_or_empty_object(paths.daily_history());
    case Route::harness_history:
      return read_or_empty_object(paths.harness_history());
    case Route::live:
      return read_or_empty_object(paths.live());
    case Route::daily:
      break;
  }
  const auto text = read_text_file(paths.daily());
  if (!text) return "{}";
  // Written back out below: a value nested too deep to write is served as nothing.
  if (json_depth(*text) > kMaxInputDepth) return "{}";
  try {
    auto j = OrderedJson::parse(*text);
    if (j.is_object()) {
      j.erase("threads");
      j.erase("wb_threads");
    }
    return j.dump();
  } catch (const OrderedJson::exception&) {
    return *text;
  }
}

std::string answer_request(const HttpServiceConfig& config, std::uint16_t port, const RequestHead& req) {
  const auto origin_it = req.find(http::field::origin);
  std::optional<std::string_view> origin;
  if (origin_it != req.end()) origin = trim(std::string_view(origin_it->value().data(), origin_it->value().size()));
  if (origin && !origin_allowed(*origin, config.scheme, config.allow_dev_origins)) return response_forbidden();
  const auto host = req[http::field::host];
  if (!host_allowed(trim(std::string_view(host.data(), host.size())), port)) return response_forbidden();
  if (!iequals(std::string_view(req.method_string().data(), req.method_string().size()), "GET"))
    return response_method_not_allowed();
  const auto target = req.target();
  return response_ok(route_body(config.paths, route_for(std::string_view(target.data(), target.size()))), origin);
}

struct HttpService::Impl {
  HttpServiceConfig config;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::size_t active = 0;

  explicit Impl(HttpServiceConfig c) : config(std::move(c)) {
    const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), config.port);
    beast::error_code ec;
    // Address reuse lets a restart bind past connections in TIME_WAIT; on Linux it never lets two
    // listeners share the port.
    if (!acceptor.open(ep.protocol(), ec) && !acceptor.set_option(asio::socket_base::reuse_address(true), ec) &&
        !acceptor.bind(ep, ec)) {
      acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) throw std::system_error(ec.value(), std::system_category());
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer(kMaxRequestHead + kMaxBody);
    try {
      stream.expires_after(config.read_timeout);  // one deadline for the whole request
      http::request_parser<http::empty_body> head;
      head.header_limit(kMaxRequestHead);
      co_await http::async_read_header(stream, buffer, head, asio::use_awaitable);
      const auto& req = head.get();
      const std::string out = answer_request(config, acceptor.local_endpoint().port(), req);
      const auto expect = req[http::field::expect];
      if (iequals(trim(std::string_view(expect.data(), expect.size())), "100-continue"))
        co_await asio::async_write(stream, asio::buffer(kContinue), asio::use_awaitable);
      if (!head.is_done()) {
        // The body is read only to be discarded, and only up to a bound.
        http::request_parser<http::buffer_body> body(std::move(head));
        body.body_limit(kMaxBody);
        char sink[4096];
        while (!body.is_done()) {
          body.get().body().data = sink;
          body.get().body().size = sizeof sink;
          beast::error_code ec;
          co_await http::async_read(stream, buffer, body, asio::redirect_error(asio::use_awaitable, ec));
          if (ec == http::error::need_buffer) continue;
          if (ec) break;
        }
      }
      stream.expires_after(config.read_timeout);
      co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    } catch (const std::exception&) {
      // A cut request, a silent client or a peer gone: only this connection ends.
    }
    --active;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      if (active >= config.max_connections) continue;  // closed at once; the others keep being served
      ++active;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

HttpService::HttpService(HttpServiceConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
HttpService::~HttpService() = default;

std::uint16_t HttpService::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpService::run() {
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->io.run();
}

void HttpService::stop() {
  asio::post(impl_->io, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->io.stop();
  });
}

}  // namespace dv::monitor
