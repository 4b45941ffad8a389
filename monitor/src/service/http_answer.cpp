/*
 * Turns a request head into the complete bytes of its answer. Answers::answer() refuses by Origin,
 * Host and method in that order, then ok() wraps the route's body in a 200 head and keeps the
 * result for the next request with the same origin. Kept answers are tied to the version of the
 * body and are shared, immutable strings, so several connections can write the same one at once.
 * route_body() makes a route's body from its file, with the members pages do not get removed from
 * daily.json.
 */
#include "service/http_answer.hpp"

#include <algorithm>

#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"

namespace dv::monitor {
namespace http = boost::beast::http;

namespace {

// The head passed in must end with a line break, since the next header is appended directly.
std::string head_end(std::string head) { return head + "Content-Length: 0\r\nConnection: close\r\n\r\n"; }

std::string read_or_empty_object(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  auto text = read_text_file(file, max_bytes);
  return text ? std::move(*text) : std::string("{}");
}

// The view points into the request head and must not outlive it.
std::string_view field_text(boost::beast::string_view v) { return trim(std::string_view(v.data(), v.size())); }

}  // namespace

// "/history?x=1" and "/History2" both give history. An unknown path gives daily, so there is no
// "not found" answer.
Route route_for(std::string_view target) {
  if (istarts_with(target, "/history")) return Route::history;
  if (istarts_with(target, "/harness-history")) return Route::harness_history;
  if (istarts_with(target, "/live")) return Route::live;
  return Route::daily;
}

std::vector<std::string> allowed_origins(std::string_view scheme, bool allow_dev_origins) {
  const std::string s(scheme);
  std::vector<std::string> out{s + "://localhost", "http://" + s + ".localhost", "https://" + s + ".localhost"};
  if (allow_dev_origins) out.insert(out.end(), {"http://localhost:5173", "http://127.0.0.1:5173"});
  return out;
}

// The port is part of the value, so a bare "localhost" does not match.
std::vector<std::string> allowed_hosts(std::uint16_t port) {
  const std::string p = ":" + std::to_string(port);
  return {"127.0.0.1" + p, "localhost" + p};
}

namespace {

bool any_iequal(std::string_view text, const std::vector<std::string>& allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return iequals(text, a); });
}

}  // namespace

bool origin_allowed(std::string_view origin, std::string_view scheme, bool allow_dev_origins) {
  return any_iequal(origin, allowed_origins(scheme, allow_dev_origins));
}

bool host_allowed(std::string_view host, std::uint16_t port) { return any_iequal(host, allowed_hosts(port)); }

// The origin is echoed without a check here, so callers pass one that has already been compared
// with the allowed list. Vary tells caches that the answer depends on it.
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
  // A discarded value has nothing to remove members from, so the text goes out unchanged.
  if (j.is_discarded()) return *text;
  try {
    // Erasing by key throws on anything but an object; other values are just written back
    // compactly.
    if (j.is_object()) {
      j.erase("threads");
      j.erase("wb_threads");
    }
    return j.dump();
  } catch (const OrderedJson::exception&) {
    return *text;
  }
}

// The port is passed separately because config.port may be 0, while the Host check needs the port
// really bound. The two refusals do not depend on the request, so they are built once.
Answers::Answers(const HttpServiceConfig& config, std::uint16_t port)
    : origins_(allowed_origins(config.scheme, config.allow_dev_origins)),
      hosts_(allowed_hosts(port)),
      bodies_(config.paths),
      forbidden_(std::make_shared<const std::string>(response_forbidden())),
      not_allowed_(std::make_shared<const std::string>(response_method_not_allowed())) {}

std::shared_ptr<const std::string> Answers::answer(const RequestHead& req) {
  // A second Host or Origin line would let a foreign value hide behind an allowed one.
  if (req.count(http::field::origin) > 1 || req.count(http::field::host) > 1) return forbidden_;
  const auto origin_it = req.find(http::field::origin);
  std::optional<std::string_view> origin;
  // A missing Origin is accepted, but an empty one is not the same: it is compared like any other
  // and matches nothing.
  if (origin_it != req.end()) origin = field_text(origin_it->value());
  if (origin && !any_iequal(*origin, origins_)) return forbidden_;
  // A missing Host reads as empty text and is refused here.
  if (!any_iequal(field_text(req[http::field::host]), hosts_)) return forbidden_;
  // Checked last, so a foreign page gets 403 whatever its method; HEAD gets 405.
  if (!iequals(std::string_view(req.method_string().data(), req.method_string().size()), "GET")) return not_allowed_;
  const auto target = req.target();
  return ok(route_for(std::string_view(target.data(), target.size())), origin);
}

std::shared_ptr<const std::string> Answers::ok(Route route, std::optional<std::string_view> origin) {
  const std::string& body = bodies_.body(route);
  // The enum value is the index, so a further route also needs a larger routes_.
  RouteAnswers& r = routes_[static_cast<std::size_t>(route)];
  if (r.version != bodies_.version(route)) {
    // This drops only the references held here; a connection still writing an old answer keeps it
    // alive.
    r.kept.clear();
    r.version = bodies_.version(route);
  }
  // The comparison is exact, unlike the case-insensitive check in answer(), because the origin is
  // echoed in the answer: two spellings need two entries.
  for (const Kept& k : r.kept)
    if (k.origin == origin) return k.answer;
  auto answer = std::make_shared<const std::string>(response_ok(body, origin));
  // Origins are few (each an allowed one, in some spelling); past a handful, answers are not kept.
  if (r.kept.size() < 8) r.kept.push_back({origin ? std::optional<std::string>(*origin) : std::nullopt, answer});
  return answer;
}

}  // namespace dv::monitor
