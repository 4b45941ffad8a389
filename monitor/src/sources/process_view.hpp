#pragma once
// What the monitor's readers ask of the running processes: which processes an executable name
// has, whether a process id is alive, the executable of a process. One scan of the system a
// second serves every reader of both threads, and an executable link is read only for a process
// whose short name could be the name asked for.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "platform/process_scan.hpp"

namespace dv::monitor {

class ProcessView {
 public:
  virtual ~ProcessView() = default;
  // The live processes whose executable's file name is exactly `name`.
  virtual std::vector<platform::ProcessEntry> named(std::string_view name) = 0;
  // The full path of a live process's executable.
  virtual std::optional<std::filesystem::path> executable(const platform::ProcessEntry& process) = 0;
  virtual bool alive(int pid) = 0;

  bool running(std::string_view name) { return !named(name).empty(); }
};

// The system's processes, scanned at most once a second (a failed scan keeps the last one). The
// scan may list processes that have turned into zombies: a process is taken for a name, or as alive,
// only once `alive` confirms it.
class ScannedProcesses final : public ProcessView {
 public:
  using Scan = std::function<std::vector<platform::ProcessEntry>()>;
  using Executable = std::function<std::optional<std::filesystem::path>(int pid)>;
  using Alive = std::function<bool(int pid)>;
  // Without a scan, a platform::ProcessScanner of its own.
  explicit ScannedProcesses(Clock& clock, Scan scan = {}, Executable executable = platform::process_executable,
                            Alive alive = platform::process_alive);

  std::vector<platform::ProcessEntry> named(std::string_view name) override;
  std::optional<std::filesystem::path> executable(const platform::ProcessEntry& process) override;
  bool alive(int pid) override;

 private:
  void refresh_locked();
  std::optional<std::filesystem::path> executable_locked(const platform::ProcessEntry& process);

  Clock& clock_;
  Scan scan_;
  Executable read_executable_;
  Alive alive_;
  std::mutex mutex_;
  std::optional<SteadyTime> scanned_at_;
  std::vector<platform::ProcessEntry> processes_;
  // Executables already read, by pid and start time: a process's executable never changes name.
  std::map<std::pair<int, std::int64_t>, std::optional<std::filesystem::path>> executables_;
};

}  // namespace dv::monitor
