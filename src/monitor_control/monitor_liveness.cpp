/*
 * Decides whether the monitor runs by two questions in order: does its port accept a connection,
 * and is a process from its manifest alive. The port is tried on each call, while the manifest's
 * answer passes through a short-lived cache that a quiet port empties. Callers of the
 * monitor_alive without arguments share one such cache for the life of the program.
 */
#include "monitor_control/monitor_liveness.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "monitor_contract/manifest.hpp"
#include "monitor_contract/monitor_port.hpp"
#include "platform/known_folders.hpp"

namespace dv::monitor_control {
namespace {

namespace asio = boost::asio;
using namespace std::chrono;

}  // namespace

MonitorEndpoint monitor_endpoint() {
  MonitorEndpoint e;
  e.port = monitor::monitor_port();
  return e;
}

bool port_accepts(const MonitorEndpoint& endpoint, milliseconds limit) {
  boost::system::error_code ec;
  // Takes a numeric address and looks up no names: "localhost" gives false.
  const auto address = asio::ip::make_address(endpoint.host, ec);
  if (ec) return false;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::steady_timer timer(io, limit);
  bool connected = false;
  socket.async_connect({address, endpoint.port}, [&](const boost::system::error_code& e) {
    connected = !e;
    // Ends the wait early with an error, so the timer's handler leaves the socket alone and run()
    // returns without sitting out the limit.
    timer.cancel();
  });
  timer.async_wait([&](const boost::system::error_code& e) {
    // Closing the socket aborts the pending connect; its handler then runs with an error and
    // `connected` stays false.
    if (!e) socket.close();
  });
  io.run();
  return connected;
}

bool query_monitor_process(const std::optional<std::filesystem::path>& monitor_folder) {
  if (!monitor_folder) return false;
  try {
    const auto manifest = monitor::read_manifest({*monitor_folder});
    if (!manifest) return false;
    if (manifest->supervisor && monitor::entry_alive(*manifest->supervisor)) return true;
    for (const auto& child : manifest->children)
      if (monitor::entry_alive(child)) return true;
  } catch (const std::exception&) {
    // a manifest that cannot be read: nothing of ours runs
  }
  return false;
}

bool MonitorProcessCache::running(const std::function<bool()>& query) {
  std::lock_guard lock(mutex_);
  // The age is cut to whole seconds: 1.9 s becomes 1 and is reused, 2.0 s is asked again.
  if (result_ && floor<seconds>(now_() - result_->first) <= seconds(1)) return result_->second;
  // The mutex is held and not recursive, so `query` must not call back into this cache. If it
  // throws, the stored result stays as it was.
  const bool answer = query();
  // Stamped after the query, so a slow one does not use up its answer's lifetime.
  result_.emplace(now_(), answer);
  return answer;
}

void MonitorProcessCache::forget() {
  std::lock_guard lock(mutex_);
  result_.reset();
}

bool monitor_alive(const MonitorEndpoint& endpoint, MonitorProcessCache& cache, const std::function<bool()>& query) {
  if (!port_accepts(endpoint, milliseconds(300))) {
    cache.forget();
    return false;
  }
  return cache.running(query);
}

bool monitor_alive() {
  static MonitorProcessCache cache;
  return monitor_alive(monitor_endpoint(), cache, [] { return query_monitor_process(platform::monitor_folder()); });
}

}  // namespace dv::monitor_control
