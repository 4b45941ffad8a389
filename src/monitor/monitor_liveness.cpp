/*
 * Decides whether the monitor runs from two signs: its port accepts a connection, and a process
 * recorded in its manifest still exists with the recorded start time. monitor_alive probes the
 * port first and asks about the process only when that succeeds. The process answer goes through a
 * MonitorProcessCache, whose mutex guards the last result and its time.
 */
#include "monitor/monitor_liveness.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "core/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_info.hpp"

namespace dv::monitor {
namespace {

namespace asio = boost::asio;
using namespace std::chrono;
using SysTime = system_clock::time_point;

// .NET ticks (100 ns since 0001-01-01 UTC) of the Unix epoch.
constexpr long long kEpochTicks = 621355968000000000LL;

// An ISO 8601 UTC or offset time such as "2026-12-15T21:03:40.1234567Z".
std::optional<SysTime> parse_iso_time(const std::string& text) {
  static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?(Z|[+-]\d{2}:\d{2}))");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  std::tm tm{};
  // tm counts years from 1900 and months from 0. timegm then reads the fields as UTC, whatever the
  // local time zone is.
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  SysTime t = system_clock::from_time_t(::timegm(&tm));
  // The group includes the point, so ".5" becomes "0.5" and adds half a second.
  if (m[7].matched) t += duration_cast<system_clock::duration>(duration<double>(std::stod("0" + m[7].str())));
  const std::string zone = m[8];
  if (zone != "Z") {
    const int sign = zone[0] == '-' ? -1 : 1;
    // An offset says how far local time is ahead of UTC, so it is subtracted: 21:03 at +08:00 is
    // 13:03 UTC.
    t -= sign * (hours(std::stoi(zone.substr(1, 2))) + minutes(std::stoi(zone.substr(4, 2))));
  }
  return t;
}

std::optional<SysTime> entry_instant(const Json& entry) {
  // Ticks are preferred to the text. One tick past the epoch value becomes 100 ns after 1970.
  if (const auto ticks = entry.find("startTimeTicks"); ticks != entry.end() && ticks->is_number_integer())
    return SysTime(duration_cast<system_clock::duration>(nanoseconds((ticks->get<long long>() - kEpochTicks) * 100)));
  if (const auto text = entry.find("startTime"); text != entry.end() && text->is_string())
    return parse_iso_time(text->get<std::string>());
  return std::nullopt;
}

// A pid alone proves nothing, since the system reuses it for later processes. The start times must
// also agree within 2 seconds, and an entry without a readable time counts as dead.
bool entry_alive(const Json& entry) {
  if (!entry.is_object()) return false;
  const auto pid = entry.find("pid");
  if (pid == entry.end() || !pid->is_number_integer()) return false;
  const auto recorded = entry_instant(entry);
  const auto started = platform::process_start_time(pid->get<int>());
  if (!recorded || !started) return false;
  return (*started > *recorded ? *started - *recorded : *recorded - *started) <= seconds(2);
}

}  // namespace

MonitorEndpoint monitor_endpoint() {
  MonitorEndpoint e;
  if (const char* v = std::getenv("DV_MONITOR_PORT")) {
    char* end = nullptr;
    const long port = std::strtol(v, &end, 10);
    // The whole text must be a number from 1 to 65535. "8080x" stops at the "x" and empty text
    // gives 0, so both keep the default port.
    if (end && *end == '\0' && port > 0 && port < 65536) e.port = static_cast<std::uint16_t>(port);
  }
  return e;
}

bool port_accepts(const MonitorEndpoint& endpoint, milliseconds limit) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(endpoint.host, ec);
  if (ec) return false;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::steady_timer timer(io, limit);
  bool connected = false;
  socket.async_connect({address, endpoint.port}, [&](const boost::system::error_code& e) {
    connected = !e;
    // Ends the wait early with an error, so the timer's handler leaves the socket open and run
    // returns without waiting out the limit.
    timer.cancel();
  });
  timer.async_wait([&](const boost::system::error_code& e) {
    // Closing the socket aborts the pending connect. Its handler then gets an error, and connected
    // stays false.
    if (!e) socket.close();
  });
  io.run();
  return connected;
}

bool manifest_process_alive(const Json& manifest) {
  if (!manifest.is_object()) return false;
  // One living process is enough, be it the supervisor or any child.
  if (const auto s = manifest.find("supervisor"); s != manifest.end() && entry_alive(*s)) return true;
  const auto children = manifest.find("children");
  if (children == manifest.end() || !children->is_array()) return false;
  for (const auto& child : *children)
    if (entry_alive(child)) return true;
  return false;
}

bool query_monitor_process(const std::optional<std::filesystem::path>& monitor_folder) {
  if (!monitor_folder) return false;
  try {
    return manifest_process_alive(Json::parse(read_file(*monitor_folder / "monitor-manifest.json")));
  } catch (const std::exception&) {
    return false;  // no manifest, or one that cannot be read: nothing of ours runs
  }
}

bool MonitorProcessCache::running(const std::function<bool()>& query) {
  // Held during the query too, so callers arriving together wait and share one answer.
  std::lock_guard lock(mutex_);
  // The age is rounded down to whole seconds: 1.9 s counts as 1 and is still served, 2.0 s asks
  // again.
  if (result_ && floor<seconds>(now_() - result_->first) <= seconds(1)) return result_->second;
  const bool answer = query();
  // The time is read after the query, so a slow query does not shorten the answer's life.
  result_.emplace(now_(), answer);
  return answer;
}

bool monitor_alive(const MonitorEndpoint& endpoint, MonitorProcessCache& cache, const std::function<bool()>& query) {
  if (!port_accepts(endpoint, milliseconds(300))) return false;
  return cache.running(query);
}

bool monitor_alive() {
  static MonitorProcessCache cache;
  return monitor_alive(monitor_endpoint(), cache, [] { return query_monitor_process(platform::monitor_folder()); });
}

}  // namespace dv::monitor
