/*
 * Answers questions about running processes from one cached process list, guarded by a single
 * mutex. Name and liveness queries first refresh the list if it is a second old, then confirm each
 * hit with the alive callback. Executable paths are read on demand and kept until a later scan no
 * longer lists the process.
 */
#include "sources/process_view.hpp"

#include <memory>
#include <set>

namespace dv::monitor {
namespace {

// An unknown start time becomes 0, so such processes are told apart by pid alone.
std::int64_t start_key(const platform::ProcessEntry& p) {
  return p.start_time ? p.start_time->time_since_epoch().count() : 0;
}

// The kernel's short name is the executable's file name cut to its first bytes.
bool could_be(const platform::ProcessEntry& p, std::string_view name) {
  // A short name below the limit is complete and must match exactly; one at the limit may be cut,
  // so it only has to be a prefix of the name.
  if (p.short_name.size() < platform::kShortNameLength) return p.short_name == name;
  return name.size() >= p.short_name.size() && name.substr(0, p.short_name.size()) == p.short_name;
}

}  // namespace

ScannedProcesses::ScannedProcesses(Clock& clock, Scan scan, Executable executable, Alive alive)
    : clock_(clock), scan_(std::move(scan)), read_executable_(std::move(executable)), alive_(std::move(alive)) {
  if (!scan_) scan_ = [scanner = std::make_shared<platform::ProcessScanner>()] { return scanner->scan(); };
}

// The caller holds mutex_, which is not recursive: the public methods lock it and must not call
// each other.
void ScannedProcesses::refresh_locked() {
  const SteadyTime now = clock_.steady();
  if (scanned_at_ && now - *scanned_at_ < std::chrono::seconds(1)) return;
  // Set before the scan, so a scan that throws also waits out the second instead of being repeated
  // by each query.
  scanned_at_ = now;
  try {
    processes_ = scan_();
  } catch (const std::exception&) {
    return;  // the last scan stands; the next second asks again
  }
  // Forget the executables of processes that ended.
  if (executables_.empty()) return;
  // The start time is part of the key because the system reuses pids: a new process under an old
  // pid must not inherit its path.
  std::set<std::pair<int, std::int64_t>> live;
  for (const auto& p : processes_) live.emplace(p.pid, start_key(p));
  std::erase_if(executables_, [&](const auto& e) { return !live.contains(e.first); });
}

std::optional<std::filesystem::path> ScannedProcesses::executable_locked(const platform::ProcessEntry& p) {
  const auto key = std::make_pair(p.pid, start_key(p));
  if (const auto it = executables_.find(key); it != executables_.end()) return it->second;
  // A failed read is stored too, as nullopt, and is not retried while the process stays listed.
  return executables_[key] = read_executable_(p.pid);
}

std::vector<platform::ProcessEntry> ScannedProcesses::named(std::string_view name) {
  std::lock_guard lock(mutex_);
  refresh_locked();
  std::vector<platform::ProcessEntry> out;
  for (const auto& p : processes_) {
    if (!could_be(p, name) || !alive_(p.pid)) continue;
    if (p.short_name.size() < platform::kShortNameLength && name.size() < platform::kShortNameLength) {
      out.push_back(p);  // the short name is the whole name
      continue;
    }
    const auto exe = executable_locked(p);
    // Without a readable path, the short name itself has to equal the whole name.
    if (exe ? exe->filename() == name : p.short_name == name) out.push_back(p);
  }
  return out;
}

std::optional<std::filesystem::path> ScannedProcesses::executable(const platform::ProcessEntry& process) {
  std::lock_guard lock(mutex_);
  return executable_locked(process);
}

bool ScannedProcesses::alive(int pid) {
  std::lock_guard lock(mutex_);
  refresh_locked();
  for (const auto& p : processes_)
    if (p.pid == pid) return alive_(pid);
  return false;
}

}  // namespace dv::monitor
