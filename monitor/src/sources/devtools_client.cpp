/*
 * Runs one script in a page of a desktop app through its DevTools port and returns the script's
 * value. The target list is fetched over HTTP first, the app's page is picked from it, and its
 * socket address then carries a single request and a single answer. Each call opens its own
 * connections and blocks its caller, with time limits kept by running every asynchronous step
 * against a deadline. Failures while fetching the list are thrown and become the error text, while
 * later ones only leave the value empty.
 */
#include "sources/devtools_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "common/input_fields.hpp"
#include "core/devtools_targets.hpp"
#include "core/json.hpp"

namespace dv::monitor {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Deadline = std::chrono::steady_clock::time_point;

namespace {

// Runs one asynchronous operation to its end or to the deadline, whichever comes first; at the
// deadline the socket is closed, which ends the operation.
template <typename Start>
beast::error_code run_until(asio::io_context& io, tcp::socket& socket, Deadline deadline, Start&& start) {
  // The handler writes into this local through a reference, so the function must not return while
  // the operation is still pending.
  std::optional<beast::error_code> result;
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  // A context that ran out of work stays stopped, and without the restart the next operation on it
  // would not run.
  io.restart();
  io.run_until(deadline);
  if (result) return *result;
  beast::error_code ignored;
  socket.close(ignored);
  io.restart();
  // Closing the socket only cancels the operation. This run lets its handler finish while result
  // still exists. The answer is a timeout whatever the handler reports then.
  io.run();
  return asio::error::timed_out;
}

tcp::endpoint loopback(int port) { return {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}; }

// GET /json/list; the body, or throws with the reason.
std::string fetch_target_list(int port, const DevToolsLimits& limits) {
  asio::io_context io;
  tcp::socket socket(io);
  auto deadline = std::chrono::steady_clock::now() + limits.list_timeout;
  if (auto ec = run_until(io, socket, deadline, [&](auto h) { socket.async_connect(loopback(port), h); }))
    throw std::runtime_error("DevTools 连接失败：" + ec.message());
  http::request<http::empty_body> req{http::verb::get, "/json/list", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::connection, "close");
  if (auto ec = run_until(io, socket, deadline, [&](auto h) { http::async_write(socket, req, h); }))
    throw std::runtime_error("DevTools 请求失败：" + ec.message());
  // Reading gets a fresh allowance, so the whole fetch may take up to twice list_timeout, 1800 ms
  // with the defaults.
  deadline = std::chrono::steady_clock::now() + limits.list_timeout;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  // A longer body makes the read fail with an error instead of growing the string without bound.
  parser.body_limit(limits.max_list_bytes);
  if (auto ec = run_until(io, socket, deadline, [&](auto h) { http::async_read(socket, buffer, parser, h); }))
    throw std::runtime_error("DevTools 读取失败：" + ec.message());
  if (parser.get().result() != http::status::ok)
    throw std::runtime_error("DevTools 读取失败：HTTP " + std::to_string(parser.get().result_int()));
  return parser.get().body();
}

std::optional<InputJson> evaluate_over_socket(int port, const std::string& url, std::string_view script,
                                              const DevToolsLimits& limits) {
  const std::string origin = "ws://127.0.0.1:" + std::to_string(port);
  // The url must begin with this origin, as only its length is used to cut it off. For port 9222
  // the origin has 19 characters, and the rest is the path sent in the handshake.
  const std::string target = url.substr(origin.size());
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  tcp::socket& socket = ws.next_layer();
  // One deadline covers all the steps below, so a slow connection leaves less time for the answer.
  const Deadline deadline = std::chrono::steady_clock::now() + limits.socket_budget;
  if (run_until(io, socket, deadline, [&](auto h) { socket.async_connect(loopback(port), h); })) return std::nullopt;
  ws.read_message_max(limits.max_answer_bytes);
  // Sends the request as one frame instead of splitting it.
  ws.auto_fragment(false);
  if (run_until(io, socket, deadline,
                [&](auto h) { ws.async_handshake("127.0.0.1:" + std::to_string(port), target, h); }))
    return std::nullopt;
  ws.text(true);
  const std::string request = evaluate_request(script);
  if (run_until(io, socket, deadline, [&](auto h) { ws.async_write(asio::buffer(request), h); })) return std::nullopt;
  beast::flat_buffer answer(limits.max_answer_bytes);
  if (run_until(io, socket, deadline, [&](auto h) { ws.async_read(answer, h); })) return std::nullopt;
  if (!ws.got_text()) return std::nullopt;
  beast::error_code ignored;
  // The answer is already in the buffer, so the socket is closed without a WebSocket closing
  // handshake, which could wait on the app.
  socket.close(ignored);
  return evaluation_value(beast::buffers_to_string(answer.data()));
}

}  // namespace

std::optional<std::string> page_socket_url(const InputJson& targets, int port, DevToolsApp app) {
  for (const auto& t : devtools_targets(targets)) {
    if (t.type != "page") continue;
    const bool wanted = app == DevToolsApp::trae
                            ? t.url.find("solo-lite.html") != std::string::npos && t.title == "Agent"
                            : t.url == "dsh-app://app/";
    if (!wanted) continue;
    // The first page that matches decides. If its address fails the loopback test the search ends,
    // rather than going on to a later match.
    if (!is_loopback_page_target(t, port)) return std::nullopt;
    return t.socket;
  }
  return std::nullopt;
}

// The id 1 is what evaluation_value looks for in the answer. With returnByValue the answer holds
// the value itself instead of a reference to an object in the page. Invalid UTF-8 in the script is
// replaced, where a strict dump would throw.
std::string evaluate_request(std::string_view script) {
  return Json{{"id", 1},
              {"method", "Runtime.evaluate"},
              {"params", {{"expression", std::string(script)}, {"returnByValue", true}}}}
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<InputJson> evaluation_value(std::string_view answer) {
  const InputJson doc = parse_input_json(answer);
  if (input_integer(doc, "id") != 1) return std::nullopt;
  const InputJson* result = input_member(doc, "result");
  if (!result || input_member(*result, "exceptionDetails")) return std::nullopt;
  const InputJson* inner = input_member(*result, "result");
  // The outer result belongs to the protocol's answer and the inner one describes the script's
  // result. A script that yields undefined has no value there, so it gives none.
  const InputJson* value = inner ? input_member(*inner, "value") : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

DevToolsAnswer evaluate_in_page(int port, std::string_view script, DevToolsApp app, const DevToolsLimits& limits) {
  DevToolsAnswer out;
  if (port < 1024 || port > 65535) return out;
  std::string list;
  try {
    list = fetch_target_list(port, limits);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  const auto url = page_socket_url(parse_input_json(list), port, app);
  // No matching page leaves both the value and the error empty, so an empty error does not mean
  // success.
  if (!url) return out;
  try {
    out.value = evaluate_over_socket(port, *url, script, limits);
  } catch (const std::exception&) {
    // a refused or broken socket gives no value
  }
  return out;
}

std::string script_literal(std::string_view text) {
  // JSON escapes quotes, backslashes and control characters; the line separators end a line in
  // older script engines, so they are escaped too.
  std::string out = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // Each pass replaces one separator with plain ASCII, which cannot form another, so searching
  // from the start again still ends.
  for (std::size_t at; (at = out.find("\xE2\x80\xA8")) != std::string::npos;) out.replace(at, 3, "\\u2028");
  for (std::size_t at; (at = out.find("\xE2\x80\xA9")) != std::string::npos;) out.replace(at, 3, "\\u2029");
  return out;
}

}  // namespace dv::monitor
