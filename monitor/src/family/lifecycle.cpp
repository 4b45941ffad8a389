#include "family/lifecycle.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/text_file.hpp"
#include "family/family_members.hpp"
#include "platform/file_lock.hpp"

namespace dv::monitor {
namespace {

constexpr Millis kStopPoll{200};
// How long a start waits for the killed children of an earlier family to go.
constexpr Millis kOrphanWait{5000};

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

// Adds the live processes that the manifest's entries name (supervisor first), one for each entry,
// none twice.
void add_owned(const MonitorManifest& manifest, const std::vector<platform::ProcessInfo>& live,
               std::vector<OwnedProcess>& out) {
  std::vector<const ManifestEntry*> entries;
  if (manifest.supervisor) entries.push_back(&*manifest.supervisor);
  for (const auto& c : manifest.children) entries.push_back(&c);
  for (const ManifestEntry* e : entries) {
    for (const auto& p : live) {
      if (!process_matches(*e, p)) continue;
      bool known = false;
      for (const auto& o : out) known = known || o.pid == p.pid;
      if (!known) out.push_back({e->name, e->role, p.pid, p.start_time, *e});
      break;
    }
  }
}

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
  if (trim(paths_.root.string()).empty()) throw LifecycleError("monitor root path is required");
  paths_.root = std::filesystem::absolute(paths_.root).lexically_normal();
  if (!paths_.root.has_filename()) paths_.root = paths_.root.parent_path();
}

std::optional<MonitorManifest> Lifecycle::found_family() {
  MonitorManifest found = make_manifest(paths_, new_instance_id(), std::nullopt, {}, clock_.wall());
  const std::vector<platform::ProcessInfo> members = find_family_(paths_);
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
  return found;
}

std::optional<MonitorManifest> Lifecycle::manifest(bool repair) {
  const auto text = read_text_file(paths_.manifest(), kMostControlFileBytes);
  if (text) {
    try {
      if (auto m = parse_manifest(*text)) return m;
    } catch (const LifecycleError&) {
      // Unreadable: it would block every start and stop for good.
    }
    if (repair) set_aside_manifest(paths_, *text);
  }
  auto found = found_family();
  if (found && repair) write_manifest(paths_, *found);
  return found;
}

std::vector<OwnedProcess> Lifecycle::owned_processes(const std::optional<MonitorManifest>& manifest) {
  const auto live = processes_.processes();
  std::vector<OwnedProcess> out;
  if (manifest) add_owned(*manifest, live, out);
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
    const auto lock = platform::try_lock_file(paths_.launcher_lock());
    if (!lock) return result(true, false, "mutex-busy", "Monitor launcher already running.");

    const auto last = manifest(true);
    const auto owned = owned_processes(last);
    for (const auto& p : owned) {
      if (p.role != "supervisor") continue;
      auto r = result(true, false, "already-running", "Monitor already running.");
      r.instance_id = last->instance_id;
      return r;
    }
    if (!owned.empty()) {
      for (const auto& p : owned) stop_quietly(processes_, p);
      wait_until_gone([&] { return owned_processes(last); }, kOrphanWait);
    }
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
        // Already gone or not ours to stop: the start fails below either way.
      }
      throw LifecycleError("monitor supervisor started without a readable StartTime and was cleaned up");
    }

    std::string instance_id = new_instance_id();
    const ManifestEntry entry = make_entry("supervisor", kSupervisorName, supervisor->pid, supervisor->start_time);
    {
      // Read and written as one step: the supervisor may meanwhile register itself and record its
      // children, and a manifest without them would hide them from every later stop.
      const ManifestLock held(paths_);
      const auto now_manifest = read_manifest(paths_);
      if (now_manifest && now_manifest->supervisor && process_matches(*now_manifest->supervisor, *supervisor)) {
        if (!now_manifest->instance_id.empty()) instance_id = now_manifest->instance_id;  // it registered itself
      } else {
        write_manifest(paths_, make_manifest(paths_, instance_id, entry, {}, clock_.wall()), held);
      }
    }
    auto r = result(true, true, "started", "Monitor started.");
    r.instance_id = instance_id;
    r.supervisor_pid = supervisor->pid;
    return r;
  } catch (const std::exception& e) {
    return result(false, false, "error", std::string("Monitor start failed: ") + e.what());
  }
}

std::vector<OwnedProcess> Lifecycle::wait_until_gone(const std::function<std::vector<OwnedProcess>()>& running,
                                                     Millis timeout) {
  const SteadyTime begin = clock_.steady();
  auto owned = running();
  while (!owned.empty() && clock_.steady() - begin < timeout) {
    clock_.sleep(kStopPoll);
    processes_.reap();
    owned = running();
  }
  return owned;
}

std::vector<OwnedProcess> Lifecycle::family_members(const MonitorManifest& first) {
  const auto live = processes_.processes();
  std::vector<OwnedProcess> out;
  add_owned(first, live, out);
  try {
    if (const auto now = read_manifest(paths_)) add_owned(*now, live, out);
  } catch (const LifecycleError&) {
    // Unreadable now: the members it named still hold what they hold.
  }
  if (const auto found = found_family()) add_owned(*found, live, out);
  return out;
}

MonitorActionResult Lifecycle::stop(int timeout_s) {
  write_stop_marker(paths_);
  const auto manifest = this->manifest(true);
  if (!manifest) return result(true, false, "not-running", "Monitor stopped.");
  const Millis timeout = std::chrono::seconds(timeout_s < 1 ? 1 : timeout_s);
  // Stopped means no member runs: those of the manifest read first, those it names by now (a child
  // recorded since), and any that holds a member's lock, name or port without being named at all.
  const auto running = [&] { return family_members(*manifest); };

  auto owned = wait_until_gone(running, timeout);
  std::vector<OwnedProcess> killed;
  for (const auto& p : owned) {
    stop_quietly(processes_, p);
    killed.push_back(p);
  }
  if (!killed.empty()) owned = wait_until_gone(running, timeout);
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

std::optional<MonitorManifest> Lifecycle::update_children(const std::vector<std::string>& names) {
  if (!monitor_should_run(paths_)) return std::nullopt;
  auto manifest = this->manifest(true);
  if (!manifest) throw LifecycleError("monitor manifest is missing under " + paths_.root.string());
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
    // The marker is looked at, the child started and recorded under the lock the stop marker is
    // written under: a stop that begins meanwhile waits, and then finds the child in the manifest.
    const ManifestLock held(paths_);
    if (!monitor_should_run(paths_)) return std::nullopt;
    auto p = processes_.start(executable(), {name}, paths_.err_log());
    if (!p) continue;
    children.push_back(make_entry("child", name, p->pid, p->start_time));
    manifest->children.push_back(children.back());
    write_manifest(paths_, *manifest, held);
  }
  manifest->children = std::move(children);
  write_manifest(paths_, *manifest);
  return manifest;
}

void Lifecycle::stop_children() {
  auto manifest = this->manifest(true);
  if (!manifest) return;
  const auto owned = [&] {
    auto children = owned_processes(manifest);
    std::erase_if(children, [](const OwnedProcess& p) { return p.role == "supervisor"; });
    return children;
  };
  for (const auto& p : owned()) stop_quietly(processes_, p);
  // Gone before the supervisor is: a stop that waits for the supervisor then waits for them too.
  wait_until_gone(owned, kOrphanWait);
  std::error_code ec;
  if (std::filesystem::exists(paths_.stop_marker(), ec)) return;
  manifest->children.clear();
  write_manifest(paths_, *manifest);
}

}  // namespace dv::monitor
