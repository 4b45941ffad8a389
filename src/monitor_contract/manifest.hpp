#pragma once
// Who runs and the request to stop. "monitor-manifest.json", together with a live process whose id
// and start time match an entry, is the only source of truth about the monitor family; the stop
// marker "stop.monitor" asks the whole family to end and keeps it stopped until the next start.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "platform/file_lock.hpp"
#include "platform/process_table.hpp"

namespace dv::monitor {

struct LifecycleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ManifestEntry {
  std::string role;  // "supervisor" or "child"
  std::string name;  // the family member: "supervise", "run", "ble-push"
  std::int64_t pid = 0;
  std::optional<std::string> start_time;         // UTC, "2025-05-01T10:00:00.1234567Z"
  std::optional<std::int64_t> start_time_ticks;  // 100 ns units since 0001-01-01T00:00:00Z
};

struct MonitorManifest {
  int version = 1;
  std::string instance_id;
  std::string root;
  std::string started_at;
  std::optional<ManifestEntry> supervisor;
  std::vector<ManifestEntry> children;
};

ManifestEntry make_entry(std::string role, std::string name, std::int64_t pid, std::optional<WallTime> start);
MonitorManifest make_manifest(const MonitorPaths& paths, std::string instance_id,
                              std::optional<ManifestEntry> supervisor, std::vector<ManifestEntry> children,
                              WallTime now);
// A fresh random id in its lower-case 8-4-4-4-12 form.
std::string new_instance_id();

// The identity rule: same pid and start times within 2 s either way. An entry without a readable
// time, or a process without one, never matches.
bool process_matches(const ManifestEntry& entry, const platform::ProcessInfo& process);
// Whether the process an entry names is alive now, by the identity rule.
bool entry_alive(const ManifestEntry& entry);

// The manifest in `text`: none for an empty or blank text; LifecycleError "monitor manifest is
// invalid: ..." for text that is not a manifest object.
std::optional<MonitorManifest> parse_manifest(std::string_view text);
// None for a missing, empty or blank file; LifecycleError as parse_manifest for any other text
// that is not a manifest.
std::optional<MonitorManifest> read_manifest(const MonitorPaths& paths);
// Moves a manifest that cannot be read to "monitor-manifest.json.corrupt" (replacing an older one),
// where it no longer blocks the family and stays for diagnosis. Under the writers' lock, and only
// while the file still holds `text`: a manifest written meanwhile stays. True when it was moved.
bool set_aside_manifest(const MonitorPaths& paths, std::string_view text);

// The manifest writers' lock, which the stop marker is also written under: a supervisor that
// checks the marker and starts a child while holding it has either seen the marker, or recorded
// the child before any stop can read the manifest. Waits until it is free.
class ManifestLock {
 public:
  explicit ManifestLock(const MonitorPaths& paths);

 private:
  platform::LockedFile file_;
};

void write_manifest(const MonitorPaths& paths, const MonitorManifest& manifest);
// The same, for a caller that holds the writers' lock already.
void write_manifest(const MonitorPaths& paths, const MonitorManifest& manifest, const ManifestLock& held);
void remove_manifest(const MonitorPaths& paths);

// Creates "stop.monitor" when it does not exist, under the writers' lock; throws
// std::system_error when it cannot.
void write_stop_marker(const MonitorPaths& paths);
void remove_stop_marker(const MonitorPaths& paths);
// False while "stop.monitor" exists or the mode is "off".
bool monitor_should_run(const MonitorPaths& paths);

}  // namespace dv::monitor
