/*
 * Serves files over HTTPS on a loopback port, one request per connection, and lets a JSON script
 * change how each path answers. serve() accepts in a loop and gives every socket its own detached
 * thread, which does the TLS handshake, reads the request, builds an Answer from the file and the
 * script, and writes the head and the paced body. The threads share one ServerState, filled by the
 * constructor before the first accept. They reach it through the server object, so that object has
 * to outlive them.
 */
#include "host_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace dlhost {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using Json = nlohmann::json;
using Stream = asio::ssl::stream<tcp::socket>;

// The acceptor's initializer uses `io`, so `io` has to stay declared before it. Port 0 lets the
// system pick a free port; the acceptor is bound and listening once this is constructed, so port()
// has its answer before serve() runs.
struct ServerState {
  ServerOptions options;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

namespace {

// How one path answers; every field is optional in the script.
struct Answer {
  int status = 200;
  Json headers = Json::object();
  std::optional<std::string> body;         // inline body in place of the file
  std::string length = "exact";            // "exact", "none" (close-delimited), or a number to announce
  std::optional<std::size_t> drop_after;   // send this many body bytes, then cut the connection
  std::optional<std::size_t> stall_after;  // send this many body bytes, then stall
  int stall_ms = 120'000;
  int stall_before_head_ms = 0;
  std::size_t chunk_bytes = 16384;
  int chunk_delay_ms = 0;
};

// An incomplete or non-hex escape is copied as it stands: "a%20b" becomes "a b", while "%2" and
// "%zz" stay unchanged. Decoding is a single pass, so "%2541" gives "%41", and "+" is not turned
// into a space.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// An empty file gives an empty string, not nullopt. Directories need their own test because
// opening one as a stream can succeed on Linux.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in || std::filesystem::is_directory(file)) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An absent, unreadable or unparsable script gives an empty object, which answer_for takes as "no
// overrides". With exceptions switched off, parse returns a discarded value on bad input, and
// is_object() is false for it.
Json script_for(const std::filesystem::path& script, const std::string& path) {
  if (script.empty()) return Json::object();
  auto text = read_whole(script);
  if (!text) return Json::object();
  Json all = Json::parse(*text, nullptr, false);
  if (!all.is_object() || !all.contains(path) || !all[path].is_object()) return Json::object();
  return all[path];
}

// The file decides first and the script overrides it, so the order of these steps matters: for a
// missing file, a scripted "body" turns 404 into 200, and a scripted "status" of 503 then wins
// over both. `body` is set on every return, which serve_connection relies on when it dereferences
// it. A script value of the wrong type throws, and serve() catches that.
Answer answer_for(const ServerState& s, const std::string& path) {
  Answer a;
  const Json script = script_for(s.options.script, path);
  // Files only below the root: no "..", no empty segments.
  bool safe = path.size() > 1 && path[0] == '/';
  // The bound is `<=` so that a trailing slash yields one last, empty segment: "/a/" gives "a" and
  // then "", and is refused. The path is already decoded, so "%2e%2e" arrives here as "..".
  for (std::size_t start = 1; safe && start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string segment = path.substr(start, end - start);
    safe = !segment.empty() && segment != "." && segment != "..";
    start = end + 1;
  }
  // The leading slash has to go: appending an absolute path with `/` would replace the root
  // instead of extending it.
  if (safe) a.body = read_whole(s.options.root / path.substr(1));
  if (!a.body) a.status = 404, a.body = "";
  if (script.contains("body")) a.body = script["body"].get<std::string>(), a.status = 200;
  if (script.contains("status")) a.status = script["status"].get<int>();
  if (script.contains("headers")) a.headers = script["headers"];
  if (script.contains("length"))
    a.length = script["length"].is_string() ? script["length"].get<std::string>()
                                            : std::to_string(script["length"].get<std::uint64_t>());
  if (script.contains("dropAfter")) a.drop_after = script["dropAfter"].get<std::size_t>();
  if (script.contains("stallAfter")) a.stall_after = script["stallAfter"].get<std::size_t>();
  if (script.contains("stallMs")) a.stall_ms = script["stallMs"].get<int>();
  if (script.contains("stallBeforeHeadMs")) a.stall_before_head_ms = script["stallBeforeHeadMs"].get<int>();
  // A chunk of 0 bytes would keep the send loop in serve_connection from ever advancing.
  if (script.contains("chunkBytes")) a.chunk_bytes = std::max<std::size_t>(1, script["chunkBytes"].get<std::size_t>());
  if (script.contains("chunkDelayMs")) a.chunk_delay_ms = script["chunkDelayMs"].get<int>();
  return a;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Ends the TLS session politely (close_notify), so a close-delimited body ends cleanly.
void close_cleanly(Stream& stream) {
  SSL_shutdown(stream.native_handle());
  boost::system::error_code ec;
  stream.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  stream.next_layer().close(ec);
}

// Ends the connection with no TLS goodbye: the client sees the body end too early. (A reset would
// let the kernel drop bytes the client has not read yet, the head among them.)
void cut(Stream& stream) {
  boost::system::error_code ec;
  stream.next_layer().shutdown(tcp::socket::shutdown_send, ec);
  stream.next_layer().close(ec);
}

// Handles exactly one request. On a failed handshake, read or write it just returns, and the
// stream's destructor closes the socket.
void serve_connection(ServerState& s, tcp::socket socket) {
  Stream stream(std::move(socket), s.tls);
  boost::system::error_code ec;
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return;
  boost::beast::flat_buffer buffer;
  http::request<http::empty_body> request;
  // With empty_body the read fails when the request carries a body, so such a request gets no
  // answer.
  http::read(stream, buffer, request, ec);
  if (ec) return;
  const std::string target(request.target());
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
  const std::string path = percent_decode(target.substr(0, target.find('?')));
  if (s.options.log) s.options.log(std::string(request.method_string()) + " " + path);

  const Answer a = answer_for(s, path);
  if (a.stall_before_head_ms) sleep_ms(a.stall_before_head_ms);
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(a.status))) + "\r\n";
  // Header values in the script have to be JSON strings; a number here throws and ends the
  // connection before any head is sent.
  for (const auto& [name, value] : a.headers.items()) head += name + ": " + value.get<std::string>() + "\r\n";
  // "exact" announces the whole body even if less will be sent. A 1000-byte body with dropAfter
  // 400 announces 1000 and delivers 400, which is how the client can tell that it was cut.
  if (a.length == "exact")
    head += "Content-Length: " + std::to_string(a.body->size()) + "\r\n";
  else if (a.length != "none")
    head += "Content-Length: " + a.length + "\r\n";
  head += "Connection: close\r\n\r\n";
  asio::write(stream, asio::buffer(head), ec);
  if (ec) return;

  // HEAD keeps the Content-Length of the full body but sends none of it. The view points into `a`,
  // which lives until the function returns.
  std::string_view body = request.method() == http::verb::head ? std::string_view() : std::string_view(*a.body);
  std::size_t sent = 0;
  // Limits beyond the body are clamped to its size. With 50000 bytes, dropAfter 40000 and the
  // default chunk size, the loop writes 16384, 16384 and 7232 bytes.
  const std::size_t stop =
      std::min({body.size(), a.drop_after.value_or(body.size()), a.stall_after.value_or(body.size())});
  while (sent < stop) {
    const std::size_t n = std::min(a.chunk_bytes, stop - sent);
    asio::write(stream, asio::buffer(body.data() + sent, n), ec);
    if (ec) return;
    sent += n;
    if (a.chunk_delay_ms) sleep_ms(a.chunk_delay_ms);
  }
  // With both limits set, the stall comes first and the cut follows. With stallAfter alone, the
  // rest of the body is not sent after the pause either.
  if (a.stall_after) sleep_ms(a.stall_ms);
  if (a.drop_after) return cut(stream);
  close_cleanly(stream);
}

}  // namespace

// The options move into the state first because the PEM buffers below are taken from that copy.
// Either TLS call throws if its PEM text cannot be used.
HostServer::HostServer(ServerOptions options) : state_(new ServerState) {
  state_->options = std::move(options);
  state_->tls.use_certificate_chain(asio::buffer(state_->options.cert_pem));
  state_->tls.use_private_key(asio::buffer(state_->options.key_pem), asio::ssl::context::pem);
}

HostServer::~HostServer() { delete state_; }

unsigned short HostServer::port() const { return state_->acceptor.local_endpoint().port(); }

void HostServer::serve() {
  for (;;) {
    tcp::socket socket(state_->io);
    boost::system::error_code ec;
    // A failed accept is dropped and the loop goes on, so this function does not return.
    state_->acceptor.accept(socket, ec);
    if (ec) continue;
    std::thread([this, socket = std::move(socket)]() mutable {
      // An exception leaving a std::thread's function would terminate the whole process.
      try {
        serve_connection(*state_, std::move(socket));
      } catch (const std::exception&) {
        // A malformed script entry or a vanished client ends only this connection.
      }
    }).detach();
  }
}

}  // namespace dlhost
