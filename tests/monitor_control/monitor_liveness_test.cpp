/*
 * Decides whether a monitor is running from two signs together: its port accepts connections, and
 * the manifest names a live process with the recorded start time. The port is tried first, and the
 * process query, whose answer is cached briefly, runs only if something listens. The tests play
 * the monitor themselves, with a listening socket for the port and this test process as the
 * manifest's entry, and inject the query and the clock to count and time the lookups.
 */
#include "monitor_control/monitor_liveness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fstream>

#include "core/files.hpp"
#include "core/json.hpp"
#include "platform/process_table.hpp"
#include "support/temp_dir.hpp"

using namespace dv;
using namespace dv::monitor_control;
using namespace std::chrono;
namespace asio = boost::asio;

namespace {

// The tick count at the Unix epoch. ticks_of adds the time since then in steps of 100 ns, so one
// second later is 621355968010000000.
constexpr long long kEpochTicks = 621355968000000000LL;

long long ticks_of(system_clock::time_point t) {
  return kEpochTicks + duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100;
}

// A loopback port that accepts connections (the kernel completes them without accept()).
struct Listener {
  explicit Listener(std::uint16_t port = 0) : acceptor{io, {asio::ip::make_address("127.0.0.1"), port}} {}
  // Must stay above acceptor: members are built in order of declaration, and the acceptor needs a
  // finished io_context.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
  MonitorEndpoint endpoint() const { return {"127.0.0.1", acceptor.local_endpoint().port()}; }
};

MonitorEndpoint free_port() {
  Listener l;
  return l.endpoint();  // closed again when `l` goes
}

// A manifest entry for this very process, which is certain to be alive. The offset shifts the
// recorded start away from the real one; startTime is null, so the ticks have to decide.
Json own_entry(system_clock::duration offset = {}) {
  const auto started = *platform::process_start_time(::getpid());
  return {{"role", "supervisor"},
          {"name", "watchdog.ps1"},
          {"pid", ::getpid()},
          {"startTime", nullptr},
          {"startTimeTicks", ticks_of(started + offset)}};
}

}  // namespace

TEST(MonitorLiveness, NothingListeningMeansNotRunningWithoutAProcessQuery) {
  int queries = 0;
  MonitorProcessCache cache;
  // The comma expression counts the call and then answers true. A result of false with no calls
  // shows that the closed port alone settled it.
  EXPECT_FALSE(monitor_alive(free_port(), cache, [&] { return ++queries, true; }));
  EXPECT_EQ(queries, 0);
}

TEST(MonitorLiveness, NeedsBothThePortAndAMonitorProcess) {
  Listener l;
  // Two caches, because a shared one would hand the first answer, true, to the second check.
  MonitorProcessCache running_cache, absent_cache;
  EXPECT_TRUE(monitor_alive(l.endpoint(), running_cache, [] { return true; }));
  EXPECT_FALSE(monitor_alive(l.endpoint(), absent_cache, [] { return false; }));
}

TEST(MonitorLiveness, AForeignProgramOnThePortRightAfterOursStoppedIsNotOurs) {
  MonitorProcessCache cache;
  bool ours = true;
  const auto query = [&] { return ours; };
  MonitorEndpoint endpoint;
  {
    Listener monitor;
    endpoint = monitor.endpoint();
    EXPECT_TRUE(monitor_alive(endpoint, cache, query));
  }
  // Finding the port closed must also drop the cached "running". Otherwise the check against the
  // squatter, made well within two seconds, would reuse it and take the foreign program for ours.
  EXPECT_FALSE(monitor_alive(endpoint, cache, query));
  ours = false;
  Listener squatter(endpoint.port);
  EXPECT_FALSE(monitor_alive(endpoint, cache, query));
}

TEST(MonitorLiveness, TheProcessAnswerIsReusedForUnderTwoSeconds) {
  // A clock moved by hand, so the limit is tested without waiting: at 1999 ms the answer is
  // reused, at exactly 2000 ms the query runs again.
  steady_clock::time_point now{hours(5)};
  MonitorProcessCache cache([&] { return now; });
  int queries = 0;
  auto query = [&] { return ++queries, true; };
  cache.running(query);
  now += milliseconds(1999);
  cache.running(query);
  EXPECT_EQ(queries, 1);
  now += milliseconds(1);
  cache.running(query);
  EXPECT_EQ(queries, 2);
}

TEST(MonitorLiveness, ManifestIdentity) {
  const auto started = *platform::process_start_time(::getpid());
  // Writes the start time in whole seconds, so it can lie up to a second before the real one. The
  // comparison has to tolerate that.
  const auto text_time = [&](system_clock::duration offset) {
    const auto t = system_clock::to_time_t(time_point_cast<seconds>(started + offset));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", std::gmtime(&t));
    return std::string(buf) + ".0000000Z";
  };
  Json text_only = own_entry();
  text_only["startTimeTicks"] = nullptr;
  text_only["startTime"] = text_time({});
  Json both_null = own_entry();
  both_null["startTimeTicks"] = nullptr;
  Json other_pid = own_entry();
  // Far above the highest process id Linux hands out, so no process can have it.
  other_pid["pid"] = 0x3fffffff;

  test::TempDir dir;
  const auto decides = [&](const Json& manifest) {
    write_file_atomic(dir.path / "monitor-manifest.json", manifest.dump());
    return query_monitor_process(dir.path);
  };
  // One matching entry is enough, be it the supervisor or a child behind an entry that does not
  // match. A start 1.5 s off is still accepted.
  const std::pair<const char*, Json> table[] = {
      {"supervisor with matching ticks", Json{{"supervisor", own_entry()}, {"children", Json::array()}}},
      {"start time text only", Json{{"supervisor", text_only}}},
      {"a child matches", Json{{"supervisor", nullptr}, {"children", {other_pid, own_entry(milliseconds(1500))}}}},
  };
  for (const auto& [name, manifest] : table) EXPECT_TRUE(decides(manifest)) << name;

  // A live pid alone proves nothing, since ids are reused: 2.5 s apart is too far, and an entry
  // without any start time is refused.
  const std::pair<const char*, Json> not_alive[] = {
      {"2.5 s apart", Json{{"supervisor", own_entry(milliseconds(2500))}}},
      {"no start time at all", Json{{"supervisor", both_null}}},
      {"no such process", Json{{"supervisor", other_pid}}},
      {"empty", Json::object()},
      {"not an object", Json::array()},
  };
  for (const auto& [name, manifest] : not_alive) EXPECT_FALSE(decides(manifest)) << name;
}

TEST(MonitorLiveness, TheManifestFileDecides) {
  test::TempDir dir;
  EXPECT_FALSE(query_monitor_process(std::nullopt));
  EXPECT_FALSE(query_monitor_process(dir.path));
  // Broken JSON has to count as "not running" and must not throw, just like a missing folder or a
  // missing file.
  std::ofstream(dir.path / "monitor-manifest.json") << "{not json";
  EXPECT_FALSE(query_monitor_process(dir.path));
  write_file_atomic(dir.path / "monitor-manifest.json", Json{{"version", 1}, {"supervisor", own_entry()}}.dump());
  EXPECT_TRUE(query_monitor_process(dir.path));
}

TEST(MonitorLiveness, PortOverrideForTests) {
  ::setenv("DV_MONITOR_PORT", "40123", 1);
  EXPECT_EQ(monitor_endpoint().port, 40123);
  ::setenv("DV_MONITOR_PORT", "x", 1);
  // A value that is not a number falls back to the standard port, 9753.
  EXPECT_EQ(monitor_endpoint().port, 9753);
  ::unsetenv("DV_MONITOR_PORT");
  EXPECT_EQ(monitor_endpoint().host, "127.0.0.1");
}
