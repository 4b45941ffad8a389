/*
 * Starts, stops and describes one monitor family, a supervisor with its children, for a single
 * root folder. The manifest file records who belongs to the family, and each action first loads
 * it, or rebuilds it from the running processes, then matches its entries against the live process
 * table. Nothing is stopped on the word of the manifest alone. A stop marker file asks the family
 * to end by itself: stop writes it and leaves it in place, and the next start clears it. The
 * launcher lock keeps two starts from running side by side.
 */
#include "lifecycle.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/text_file.hpp"
#include "family_members.hpp"
#include "platform/file_lock.hpp"

namespace dv::monitor {
namespace {

constexpr Millis kStopPoll{200};
// How long a start waits for the killed children of an earlier family to go.
constexpr Millis kOrphanWait{5000};

// The exit code follows success, not started: a start that finds the mode off or the monitor
// already running still exits with 0.
MonitorActionResult result(bool success, bool started, std::string reason, std::string message) {
  MonitorActionResult r;
  r.success = success;
  r.started = started;
  r.exit_code = success ? 0 : 1;
  r.reason = std::move(reason);
  r.message = std::move(message);
  return r;
}

const ManifestEntry* find_child(const MonitorManifest& m, const std::string& name) {
  for (const auto& c : m.children)
    if (c.name == name) return &c;
  return nullptr;
}

bool matches_any(const ManifestEntry& e, const std::vector<platform::ProcessInfo>& live) {
  for (const auto& p : live)
    if (process_matches(e, p)) return true;
  return false;
}

// The start time goes along with the id, so the process is named by more than an id the system may
// reuse.
void stop_quietly(platform::ProcessTable& processes, const OwnedProcess& p) {
  try {
    processes.stop(platform::ProcessInfo{p.pid, p.name, p.start_time});
  } catch (const std::exception&) {
    // It may be gone already; what still runs shows up when the caller looks again.
  }
}

}  // namespace

Lifecycle::Lifecycle(MonitorPaths paths, platform::ProcessTable& processes, Clock& clock, FamilyFinder find_family)
    : paths_(std::move(paths)),
      processes_(processes),
      clock_(clock),
      find_family_(find_family ? std::move(find_family) : FamilyFinder(find_family_members)) {
  // Checked before absolute(), which would turn a blank such as " " into a path under the current
  // directory.
  if (trim(paths_.root.string()).empty()) throw LifecycleError("monitor root path is required");
  paths_.root = std::filesystem::absolute(paths_.root).lexically_normal();
  // After normalizing, "/srv/mon/" still ends in a separator and has no filename. Taking the
  // parent gives "/srv/mon", so both spellings mean the same root.
  if (!paths_.root.has_filename()) paths_.root = paths_.root.parent_path();
}

// Returns the stored manifest if it parses, otherwise one rebuilt from the processes that
// find_family_ reports, or nothing if there are none. With repair the bad file is set aside and
// the rebuilt one written; without it the disk stays untouched, which status() relies on.
std::optional<MonitorManifest> Lifecycle::manifest(bool repair) {
  const auto text = read_text_file(paths_.manifest());
  if (text) {
    try {
      if (auto m = parse_manifest(*text)) return m;
    } catch (const LifecycleError&) {
      // Unreadable: it would block every start and stop for good.
    }
    if (repair) set_aside_manifest(paths_, *text);
  }
  MonitorManifest found = make_manifest(paths_, new_instance_id(), std::nullopt, {}, clock_.wall());
  std::vector<platform::ProcessInfo> members = find_family_(paths_);
  // Children follow the order of the default names, and several processes of one name all get an
  // entry. For the supervisor only the first match is kept.
  for (const auto& name : default_child_names()) {
    for (const auto& p : members) {
      // A member without a start time could never be told from a later process with its id.
      if (p.name == name && p.start_time) found.children.push_back(make_entry("child", name, p.pid, p.start_time));
    }
  }
  for (const auto& p : members) {
    if (p.name == kSupervisorName && p.start_time && !found.supervisor)
      found.supervisor = make_entry("supervisor", kSupervisorName, p.pid, p.start_time);
  }
  if (!found.supervisor && found.children.empty()) return std::nullopt;
  if (repair) write_manifest(paths_, found);
  return found;
}

// Pairs each manifest entry with the first live process that matches it, supervisor first. Entries
// whose process has ended, or whose id now belongs to something else, drop out, so an empty result
// means nothing of the family runs.
std::vector<OwnedProcess> Lifecycle::owned_processes(const std::optional<MonitorManifest>& manifest) {
  const auto live = processes_.processes();
  std::vector<OwnedProcess> out;
  if (!manifest) return out;
  std::vector<const ManifestEntry*> entries;
  if (manifest->supervisor) entries.push_back(&*manifest->supervisor);
  for (const auto& c : manifest->children) entries.push_back(&c);
  // The pointers refer into the caller's manifest, which must stay unchanged during this loop;
  // each result stores its own copy of the entry.
  for (const ManifestEntry* e : entries) {
    for (const auto& p : live) {
      if (!process_matches(*e, p)) continue;
      out.push_back({e->name, e->role, p.pid, p.start_time, *e});
      break;
    }
  }
  return out;
}

MonitorProcessStatus Lifecycle::status() {
  MonitorProcessStatus s;
  s.root = paths_.root.string();
  s.manifest = manifest(false);
  if (s.manifest) s.instance_id = s.manifest->instance_id;
  s.owned = owned_processes(s.manifest);
  s.running = !s.owned.empty();
  s.mode = monitor_mode(paths_);
  return s;
}

MonitorActionResult Lifecycle::start() {
  if (monitor_mode(paths_) == "off") return result(true, false, "mode-off", "Monitor mode is off, launcher exits.");
  try {
    // The lock object lives until the try block ends, so the whole check, cleanup and launch
    // happen under it.
    const auto lock = platform::try_lock_file(paths_.launcher_lock());
    if (!lock) return result(true, false, "mutex-busy", "Monitor launcher already running.");

    const auto last = manifest(true);
    const auto owned = owned_processes(last);
    // Only a live supervisor counts as a running monitor. Children left without one are stopped
    // below, so the new supervisor does not start a second set beside them.
    for (const auto& p : owned) {
      if (p.role != "supervisor") continue;
      auto r = result(true, false, "already-running", "Monitor already running.");
      r.instance_id = last->instance_id;
      return r;
    }
    if (!owned.empty()) {
      for (const auto& p : owned) stop_quietly(processes_, p);
      wait_until_gone(last, kOrphanWait);
    }
    // Both files go before the launch: a manifest read afterwards then does not stem from the
    // earlier family, and the new supervisor does not meet an old stop marker.
    remove_manifest(paths_);
    remove_stop_marker(paths_);

    std::error_code ec;
    if (!std::filesystem::is_regular_file(executable(), ec)) {
      return result(false, false, "missing-supervisor", "Monitor supervisor not found: " + executable().string());
    }
    const auto supervisor = processes_.start(executable(), {kSupervisorName}, paths_.err_log());
    if (!supervisor) throw LifecycleError("failed to start monitor supervisor");
    if (!supervisor->start_time) {
      // It could never be told from a later process that reuses its id: it never enters the manifest.
      try {
        processes_.stop(*supervisor);
      } catch (const std::exception&) {
      }
      throw LifecycleError("monitor supervisor started without a readable StartTime and was cleaned up");
    }

    std::string instance_id = new_instance_id();
    const ManifestEntry entry = make_entry("supervisor", kSupervisorName, supervisor->pid, supervisor->start_time);
    // The new supervisor may have written its own manifest by now. Overwriting that would change
    // its instance id and lose children it had already recorded.
    const auto now_manifest = read_manifest(paths_);
    if (now_manifest && now_manifest->supervisor && process_matches(*now_manifest->supervisor, *supervisor)) {
      if (!now_manifest->instance_id.empty()) instance_id = now_manifest->instance_id;  // it registered itself
    } else {
      write_manifest(paths_, make_manifest(paths_, instance_id, entry, {}, clock_.wall()));
    }
    auto r = result(true, true, "started", "Monitor started.");
    r.instance_id = instance_id;
    r.supervisor_pid = supervisor->pid;
    return r;
  } catch (const std::exception& e) {
    return result(false, false, "error", std::string("Monitor start failed: ") + e.what());
  }
}

// Returns what still runs at the end, empty when all are gone. The table is read once before the
// first sleep, so a family that has already ended costs no wait.
std::vector<OwnedProcess> Lifecycle::wait_until_gone(const std::optional<MonitorManifest>& manifest, Millis timeout) {
  const SteadyTime begin = clock_.steady();
  auto owned = owned_processes(manifest);
  while (!owned.empty() && clock_.steady() - begin < timeout) {
    clock_.sleep(kStopPoll);
    // On Linux an ended child stays in the process table until its parent collects it, so it could
    // otherwise still look alive.
    processes_.reap();
    owned = owned_processes(manifest);
  }
  return owned;
}

// First lets the family leave by itself after the marker, then stops the rest and waits again with
// the same limit. stop(10) can therefore take about 20 seconds; values below 1 count as 1.
MonitorActionResult Lifecycle::stop(int timeout_s) {
  write_stop_marker(paths_);
  const auto manifest = this->manifest(true);
  if (!manifest) return result(true, false, "not-running", "Monitor stopped.");
  const Millis timeout = std::chrono::seconds(timeout_s < 1 ? 1 : timeout_s);

  auto owned = wait_until_gone(manifest, timeout);
  std::vector<OwnedProcess> killed;
  for (const auto& p : owned) {
    stop_quietly(processes_, p);
    // Listed even if the stop call failed, since stop_quietly hides that; the second wait decides
    // the outcome.
    killed.push_back(p);
  }
  if (!killed.empty()) owned = wait_until_gone(manifest, timeout);
  if (!owned.empty()) {
    auto r = result(false, true, "stop-failed",
                    "Monitor stop failed: " + std::to_string(owned.size()) + " owned process(es) are still running.");
    r.killed = std::move(killed);
    r.remaining = std::move(owned);
    return r;
  }
  remove_manifest(paths_);
  auto r = result(true, true, "stopped", "Monitor stopped.");
  r.killed = std::move(killed);
  return r;
}

// Keeps the entry of each named child that still runs and starts the others. A child that could
// not be started gets no entry, so the next call tries it again. Names not passed in leave the
// manifest, but their processes are not stopped here.
std::optional<MonitorManifest> Lifecycle::update_children(const std::vector<std::string>& names) {
  if (!monitor_should_run(paths_)) return std::nullopt;
  auto manifest = this->manifest(true);
  if (!manifest) throw LifecycleError("monitor manifest is missing under " + paths_.root.string());
  // Ended children are collected before the table is read, so they do not pass as live and miss
  // their restart.
  processes_.reap();
  const auto live = processes_.processes();
  std::vector<ManifestEntry> children;
  for (const auto& name : names) {
    if (const ManifestEntry* old = find_child(*manifest, name); old && matches_any(*old, live)) {
      children.push_back(*old);
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(executable(), ec)) continue;
    if (!monitor_should_run(paths_)) break;  // a stop began while this pass ran
    auto p = processes_.start(executable(), {name}, paths_.err_log());
    if (!p) continue;
    children.push_back(make_entry("child", name, p->pid, p->start_time));
  }
  manifest->children = std::move(children);
  write_manifest(paths_, *manifest);
  return manifest;
}

void Lifecycle::stop_children() {
  auto manifest = this->manifest(true);
  if (!manifest) return;
  const auto live = processes_.processes();
  for (const auto& c : manifest->children) {
    for (const auto& p : live) {
      if (!process_matches(c, p)) continue;
      try {
        processes_.stop(p);
      } catch (const std::exception&) {
      }
      break;
    }
  }
  std::error_code ec;
  // During a stop the file is left alone: writing it now could bring back a manifest that stop()
  // has just removed.
  if (std::filesystem::exists(paths_.stop_marker(), ec)) return;
  manifest->children.clear();
  write_manifest(paths_, *manifest);
}

}  // namespace dv::monitor
