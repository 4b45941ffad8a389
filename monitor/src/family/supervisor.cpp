/*
 * Keeps one folder's children running from a single loop that owns the supervisor lock until it
 * returns. Each pass lets the lifecycle reconcile the children with the manifest, then compares
 * their process ids before and after to count restarts. The manifest copy held here carries the
 * ids from one pass to the next, so it must be replaced after each successful pass.
 */
#include "family/supervisor.hpp"

#include <deque>
#include <map>

#include "platform/file_lock.hpp"

namespace dv::monitor {
namespace {

constexpr auto kRestartWindow = std::chrono::seconds(60);
constexpr size_t kRestartLimit = 3;

void supervise(Lifecycle& lifecycle, platform::ProcessTable& processes, Clock& clock, const MonitorLog& log,
               const SupervisorOptions& options) {
  const auto& paths = lifecycle.paths();
  const auto lock = platform::try_lock_file(paths.supervisor_lock());
  if (!lock) {
    log.write("another supervisor already holds the mutex, exiting");
    return;
  }
  if (!monitor_should_run(paths)) {
    log.write("stop marker or mode off present, supervisor exits without starting anything");
    return;
  }
  const platform::ProcessInfo me = processes.self();
  auto manifest = lifecycle.manifest(true);
  std::optional<ManifestEntry> entry;
  if (me.start_time) entry = make_entry("supervisor", kSupervisorName, me.pid, me.start_time);
  // When the launcher has already recorded this process, that manifest is kept along with its
  // instance id; otherwise a new one is written with no children yet.
  if (!(manifest && manifest->supervisor && process_matches(*manifest->supervisor, me))) {
    manifest = make_manifest(paths, new_instance_id(), entry, {}, clock.wall());
    write_manifest(paths, *manifest);
  }
  log.write("supervisor started, instance " + manifest->instance_id);

  std::map<std::string, std::deque<SteadyTime>> restarts;
  for (;;) {
    if (!monitor_should_run(paths)) {
      log.write("stop requested, terminating owned children");
      lifecycle.stop_children();
      return;
    }
    std::map<std::string, std::int64_t> before;
    for (const auto& c : manifest->children) before.emplace(c.name, c.pid);
    try {
      auto updated = lifecycle.update_children(options.children);
      if (!updated) continue;  // a stop began during the pass: end the children now
      manifest = std::move(updated);
    } catch (const std::exception& e) {
      // A failed pass leaves the old manifest in place, so the comparison below sees no changed id
      // and counts no restart. The next pass tries again.
      log.write(std::string("child reconciliation failed: ") + e.what());
    }
    bool give_up = false;
    const SteadyTime now = clock.steady();
    for (const auto& c : manifest->children) {
      const auto old = before.find(c.name);
      // A child absent before the pass is a first start, and an unchanged id means it kept
      // running; neither counts as a restart.
      if (old == before.end() || old->second == c.pid) continue;
      auto& times = restarts[c.name];
      while (!times.empty() && now - times.front() >= kRestartWindow) times.pop_front();
      times.push_back(now);
      // Restarts at 0, 20 and 50 s leave three times in the window and end the supervisor. At 0,
      // 30 and 60 s the first has just expired, which leaves two.
      if (times.size() >= kRestartLimit) {
        log.write(c.name + " restarted >=3 times within 60s, supervisor exits");
        give_up = true;
      }
    }
    if (give_up) return;
    clock.sleep(options.pass_interval);
    processes.reap();
  }
}

}  // namespace

void run_supervisor(Lifecycle& lifecycle, platform::ProcessTable& processes, Clock& clock, const MonitorLog& log,
                    const SupervisorOptions& options) {
  try {
    supervise(lifecycle, processes, clock, log, options);
  } catch (const std::exception& e) {
    log.write(std::string("supervisor error: ") + e.what());
  }
}

}  // namespace dv::monitor
