#pragma once
// A process table in memory for lifecycle and supervisor tests.
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/process_table.hpp"
#include "sources/process_view.hpp"

namespace dv::monitor::testing {

class FakeProcesses : public platform::ProcessTable {
 public:
  struct Proc {
    std::string name;
    std::optional<WallTime> start;
    bool alive = true;
  };

  explicit FakeProcesses(Clock& clock) : clock_(clock) {}

  std::map<int, Proc> table;
  bool fail_enumeration = false;
  bool fail_kill = false;
  bool unreadable_start = false;
  // Names whose processes exit right after starting.
  std::function<bool(const std::string&)> dies_at_once = [](const std::string&) { return false; };
  // Killed processes stay alive until the next reap, as a signalled process takes a moment to go.
  bool slow_death = false;
  // Runs at each reap, as what happens in the world while the caller waits.
  std::function<void()> on_reap = [] {};
  std::vector<std::string> started;  // role names, in order
  std::vector<int> killed;
  int self_pid = 1;

  int add(std::string name, WallTime start) {
    const int pid = next_pid_++;
    table[pid] = {std::move(name), start, true};
    return pid;
  }

  std::vector<platform::ProcessInfo> processes() override {
    if (fail_enumeration) throw std::runtime_error("enumeration failed");
    std::vector<platform::ProcessInfo> out;
    for (const auto& [pid, p] : table)
      if (p.alive && pid != self_pid) out.push_back({pid, p.name, p.start});
    return out;
  }
  platform::ProcessInfo self() override {
    return {self_pid, "dorvalink-monitor", table.count(self_pid) ? table[self_pid].start : std::nullopt};
  }
  std::optional<platform::ProcessInfo> start(const std::filesystem::path&, const std::vector<std::string>& args,
                                             const std::filesystem::path&) override {
    const std::string name = args.empty() ? "" : args.front();
    started.push_back(name);
    const int pid = add(name, clock_.wall());
    if (dies_at_once(name)) table[pid].alive = false;
    return platform::ProcessInfo{pid, name, unreadable_start ? std::nullopt : table[pid].start};
  }
  void stop(const platform::ProcessInfo& p) override {
    if (fail_kill) throw std::runtime_error("kill failed");
    killed.push_back(p.pid);
    if (slow_death)
      dying_.insert(p.pid);
    else if (auto it = table.find(p.pid); it != table.end())
      it->second.alive = false;
  }
  void reap() override {
    for (const int pid : dying_) table[pid].alive = false;
    dying_.clear();
    on_reap();
  }

 private:
  Clock& clock_;
  std::set<int> dying_;
  int next_pid_ = 100;
};

// The same table as the monitor's readers see it; `executables` gives a process its executable.
class FakeProcessView : public ProcessView {
 public:
  explicit FakeProcessView(FakeProcesses& table) : table_(table) {}
  std::map<int, std::filesystem::path> executables;

  std::vector<platform::ProcessEntry> named(std::string_view name) override {
    std::vector<platform::ProcessEntry> out;
    for (const auto& p : table_.processes())
      if (p.name == name) out.push_back({p.pid, p.name.substr(0, platform::kShortNameLength), p.start_time});
    return out;
  }
  std::optional<std::filesystem::path> executable(const platform::ProcessEntry& p) override {
    const auto it = executables.find(p.pid);
    return it == executables.end() ? std::nullopt : std::optional(it->second);
  }
  bool alive(int pid) override {
    const auto it = table_.table.find(pid);
    return it != table_.table.end() && it->second.alive;
  }

 private:
  FakeProcesses& table_;
};

}  // namespace dv::monitor::testing
