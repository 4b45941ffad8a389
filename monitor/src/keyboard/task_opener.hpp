#pragma once
// Opening the task pinned in slot n of an agent and bringing the agent's window to the front: each
// agent's own way (an address handed to its app, a click in its page through DevTools, or only its
// window), every step logged.
#include <string>
#include <vector>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "keyboard/key_handling.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/url_launcher.hpp"
#include "sources/claude_source.hpp"
#include "sources/deepseek_source.hpp"
#include "sources/process_view.hpp"
#include "sources/trae_source.hpp"

namespace dv::monitor {

struct TaskOpenerDeps {
  Clock& clock;
  const MonitorLog& log;
  platform::UrlLauncher& urls;
  platform::DesktopWindows& windows;
  ProcessView& processes;
  ClaudeSource& claude;
  TraeSource& trae;
  DeepSeekSource& deepseek;
};

class AgentTaskOpener final : public TaskOpener {
 public:
  explicit AgentTaskOpener(TaskOpenerDeps deps) : d_(deps) {}

  void open(const std::string& harness, int slot, const PinnedTaskIds& ids) override;

  // The roads, one per agent; true when the task was opened (and for Trae and DeepSeek the window
  // confirmed in front).
  void open_by_address(const std::string& harness, int n, const std::vector<std::string>& ids);
  bool open_harness(const std::string& harness, int n);
  bool open_claude_session(int n);

 private:
  // The first window of the first process of the name that has one; brings it forward.
  bool bring_main_window(std::string_view process_name, const std::string& harness, int n);
  bool raise_largest(const std::vector<platform::ProcessEntry>& processes);
  bool display_missing(const std::string& harness, int n);

  TaskOpenerDeps d_;
};

}  // namespace dv::monitor
