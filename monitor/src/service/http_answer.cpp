#include "service/http_answer.hpp"

#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"

namespace dv::monitor {
namespace http = boost::beast::http;

namespace {

std::string head_end(std::string head) { return head + "Content-Length: 0\r\nConnection: close\r\n\r\n"; }

std::string read_or_empty_object(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  auto text = read_text_file(file, max_bytes);
  return text ? std::move(*text) : std::string("{}");
}

std::string_view field_text(boost::beast::string_view v) { return trim(std::string_view(v.data(), v.size())); }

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
      return read_or_empty_object(paths.daily_history(), kMostHistoryBytes);
    case Route::harness_history:
      return read_or_empty_object(paths.harness_history(), kMostHistoryBytes);
    case Route::live:
      return read_or_empty_object(paths.live(), kMostDailyBytes);
    case Route::daily:
      break;
  }
  const auto text = read_text_file(paths.daily(), kMostDailyBytes);
  if (!text) return "{}";
  // Written back out below: a value nested too deep to write is served as nothing.
  if (json_depth(*text) > kMaxInputDepth) return "{}";
  auto j = parse_bounded_json(*text);
  if (j.is_discarded()) return *text;
  try {
    if (j.is_object()) {
      j.erase("threads");
      j.erase("wb_threads");
    }
    return j.dump();
  } catch (const OrderedJson::exception&) {
    return *text;
  }
}

std::string answer_request(const HttpServiceConfig& config, std::uint16_t port, const RequestHead& req,
                           RouteBodies& bodies) {
  // A second Host or Origin line would let a foreign value hide behind an allowed one.
  if (req.count(http::field::origin) > 1 || req.count(http::field::host) > 1) return response_forbidden();
  const auto origin_it = req.find(http::field::origin);
  std::optional<std::string_view> origin;
  if (origin_it != req.end()) origin = field_text(origin_it->value());
  if (origin && !origin_allowed(*origin, config.scheme, config.allow_dev_origins)) return response_forbidden();
  if (!host_allowed(field_text(req[http::field::host]), port)) return response_forbidden();
  if (!iequals(std::string_view(req.method_string().data(), req.method_string().size()), "GET"))
    return response_method_not_allowed();
  const auto target = req.target();
  return response_ok(bodies.body(route_for(std::string_view(target.data(), target.size()))), origin);
}

}  // namespace dv::monitor
