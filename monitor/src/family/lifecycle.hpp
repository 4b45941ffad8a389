#pragma once
// The one place that starts, inspects and stops the monitor family: a supervisor ("supervise") and
// the children it keeps alive ("run", the monitor proper; "ble-push", the Bluetooth LE status
// pusher). Nothing is judged or stopped by name or command line: only the manifest and the
// identity rule count.
#include <functional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "monitor_contract/harness_files.hpp"
#include "monitor_contract/manifest.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "platform/process_table.hpp"

namespace dv::monitor {

// The subcommands that make up the family.
inline constexpr const char* kSupervisorName = "supervise";
// The children the supervisor keeps alive, in order.
inline const std::vector<std::string>& default_child_names() {
  static const std::vector<std::string> names{"run", "ble-push"};
  return names;
}

struct OwnedProcess {
  std::string name;
  std::string role;
  int pid = 0;
  std::optional<WallTime> start_time;
  ManifestEntry entry;
};

struct MonitorActionResult {
  bool success = false;
  bool started = false;
  int exit_code = 0;
  std::string reason;
  std::string message;
  std::string instance_id;
  int supervisor_pid = 0;
  std::vector<OwnedProcess> killed;
  std::vector<OwnedProcess> remaining;
};

struct MonitorProcessStatus {
  std::string root;
  std::optional<MonitorManifest> manifest;
  std::string instance_id;
  std::vector<OwnedProcess> owned;
  bool running = false;
  std::string mode;
};

// The members of the family that run now, found by what they hold (name: the member's name).
using FamilyFinder = std::function<std::vector<platform::ProcessInfo>(const MonitorPaths&)>;

class Lifecycle {
 public:
  // `find_family` is asked when the manifest cannot say who runs; by default the system's lock and
  // port holders (family_members.hpp).
  Lifecycle(MonitorPaths paths, platform::ProcessTable& processes, Clock& clock, FamilyFinder find_family = {});

  const MonitorPaths& paths() const { return paths_; }
  std::filesystem::path executable() const { return paths_.executable(); }

  // Enumerates once, always (a broken enumeration is an error, never "nothing runs"); each entry
  // (supervisor first, then children) yields at most one owned process.
  std::vector<OwnedProcess> owned_processes(const std::optional<MonitorManifest>& manifest);
  MonitorProcessStatus status();

  // The manifest; when it is missing, empty or unreadable, one made from the members found by
  // what they hold (none when nothing of the family runs). With `repair`, an unreadable manifest
  // is set aside and a found family written as the new manifest, so that it no longer blocks
  // start, stop or supervision.
  std::optional<MonitorManifest> manifest(bool repair);

  // Starts the supervisor unless one runs. Children of an earlier family still running without
  // their supervisor are stopped first: they hold what the new family's children need.
  MonitorActionResult start();
  // Writes the stop marker first; waits up to timeout_s (at least 1) for the family to wind down,
  // then kills what of it still runs. Success only when no member runs, whether the manifest
  // names it or not. A failed enumeration throws.
  MonitorActionResult stop(int timeout_s = 10);

  // One supervisor pass over the children: keep those that still match, start the others. None
  // when the monitor should not run; no child is started once the stop marker exists.
  std::optional<MonitorManifest> update_children(const std::vector<std::string>& names);
  // Kills every child that matches its entry and waits (bounded) until they are gone; empties the
  // list unless a stop is in progress.
  void stop_children();

 private:
  // The family made from the members found by what they hold; none when none runs.
  std::optional<MonitorManifest> found_family();
  // Every member that runs now: named by `first`, by the manifest as it is now, or found by what
  // it holds.
  std::vector<OwnedProcess> family_members(const MonitorManifest& first);
  // Waits up to `timeout` until `running` answers nothing; what still runs.
  std::vector<OwnedProcess> wait_until_gone(const std::function<std::vector<OwnedProcess>()>& running, Millis timeout);

  MonitorPaths paths_;
  platform::ProcessTable& processes_;
  Clock& clock_;
  FamilyFinder find_family_;
};

}  // namespace dv::monitor
