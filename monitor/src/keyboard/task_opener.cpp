/*
 * Turns a slot number for one agent into a switch to that task and a raised window. Codex and
 * WorkBuddy get an address built from the id list the caller passes in, while the other agents go
 * through open_harness, which looks up its own sessions or clicks in the app. Raising a window is
 * a separate step after the switch, so one can succeed without the other. Expected failures are
 * logged and reported by an early return, and the log line is often the only trace, since open
 * itself returns nothing.
 */
#include "keyboard/task_opener.hpp"

#include <algorithm>

#include "sources/codex_source.hpp"
#include "sources/zcode_source.hpp"

namespace dv::monitor {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// The cast cuts off fractions: 1999 microseconds are shown as 1 ms.
std::string ms_since(SteadyTime start, SteadyTime end) {
  return std::to_string(duration_cast<milliseconds>(end - start).count());
}

std::string key_prefix(int n, std::string_view harness) {
  return "K:" + std::to_string(n) + " " + std::string(harness);
}

}  // namespace

void AgentTaskOpener::open(const std::string& harness, int slot, const PinnedTaskIds& ids) {
  if (harness == "codex")
    open_by_address(harness, slot, ids.codex);
  else if (harness == "workbuddy")
    open_by_address(harness, slot, ids.workbuddy);
  else
    open_harness(harness, slot);
}

// Writes a log line each time it finds no display, so a caller that loops must stop after the
// first true answer.
bool AgentTaskOpener::display_missing(const std::string& harness, int n) {
  if (d_.windows.available()) return false;
  d_.log.write(key_prefix(n, harness) + " 没有可用的 X11 显示，无法唤起桌面窗口");
  return true;
}

// Processes without windows are skipped, so a helper process of the same name does not end the
// search. True means that a window was found and its raise requested.
bool AgentTaskOpener::bring_main_window(std::string_view process_name, const std::string& harness, int n) {
  if (display_missing(harness, n)) return false;
  for (const auto& p : d_.processes.named(process_name)) {
    const int pid = p.pid;
    const auto windows = d_.windows.windows_of({&pid, 1});
    if (windows.empty()) continue;
    // A visible window first; a minimized one is restored by the raise.
    const auto main = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.visible; });
    d_.windows.raise(main != windows.end() ? *main : windows.front());
    return true;
  }
  return false;
}

void AgentTaskOpener::open_by_address(const std::string& harness, int n, const std::vector<std::string>& ids) {
  const bool codex = harness == "codex";
  const std::string count = std::to_string(ids.size());
  // The range is settled before the cast and the index n - 1 below. With two ids, n = 3 ends here
  // and logs 3 needed, 2 present.
  if (n < 1 || n > 4 || static_cast<size_t>(n) > ids.size()) {
    d_.log.write(codex ? "Codex 任务页不足：需要 " + std::to_string(n) + "，实际 " + count
                       : "WorkBuddy 会话不足：需要 " + std::to_string(n) + "，实际 " + count);
    return;
  }
  const std::string& id = ids[static_cast<size_t>(n - 1)];
  const std::string slot = "#" + std::to_string(n);
  if (id.empty()) {
    d_.log.write(codex ? "任务页 " + slot + " 没有线程 ID，无法切换" : "会话 " + slot + " 没有会话 ID，无法切换");
    return;
  }
  const std::string scheme = codex ? "codex://" : "workbuddy://";
  // An id from the agent's files must not change what the address does.
  if (!is_safe_task_id(id)) {
    d_.log.write(scheme + " 打开失败：" + (codex ? "任务页 " : "会话 ") + slot + " 的 ID 含有不允许的字符");
    return;
  }
  const SteadyTime start = d_.clock.steady();
  if (const auto handed = d_.urls.open(codex ? "codex://threads/" + id : "workbuddy://chat/" + id); !handed) {
    d_.log.write(scheme + " 打开失败：" + handed.error());
    return;
  }
  const SteadyTime opened = d_.clock.steady();
  if (codex) {
    d_.log.write("已用 codex:// 打开任务页 " + slot + "（" + id + "）");
    d_.log.write("codex:// 启动耗时 " + ms_since(start, opened) + " ms");
  } else {
    d_.log.write("workbuddy:// 已投递会话 " + slot + "（" + id.substr(0, 8) + "）投递耗时 " + ms_since(start, opened) +
                 " ms");
  }
  // The raise runs for its effect; the second operand only widens the logging. With a display the
  // time is logged even if no window was found, and without one the line from display_missing
  // stands alone.
  if (bring_main_window(codex ? "ChatGPT" : "WorkBuddy", harness, n) || d_.windows.available())
    d_.log.write("前台耗时 " + ms_since(opened, d_.clock.steady()) + " ms");
}

// True only when the app's own data shows a changed focus time. The caller must pass n of at least
// 1, as open_harness does, because only the upper bound is checked here.
bool AgentTaskOpener::open_claude_session(int n) {
  try {
    auto pinned = d_.claude.pinned_sessions();
    if (pinned.size() > 4) pinned.resize(4);
    const std::string k = "第 " + std::to_string(n) + " 个置顶会话";
    if (static_cast<size_t>(n) > pinned.size()) {
      d_.log.write("Claude Code 置顶会话不足：需要 " + std::to_string(n) + "，实际 " + std::to_string(pinned.size()));
      return false;
    }
    // Keeps the focus time from before the address is sent; the checks below compare against it.
    const ClaudePinnedSession session = pinned[static_cast<size_t>(n - 1)];
    if (!is_claude_desktop_session_id(session.session_id)) {
      d_.log.write("Claude Code " + k + "缺少 Desktop 会话 ID");
      return false;
    }
    // The throw lands in the catch below, so a refused address is logged like a failed session
    // lookup and gives false.
    if (const auto handed = d_.urls.open("claude://code/continue?session=" + session.session_id); !handed)
      throw std::runtime_error(handed.error());
    // A delivered address alone does not count: some desktop versions ignore it. The app moves the
    // session's focus time when it really switched.
    for (int check = 0; check < 5; ++check) {
      d_.clock.sleep(milliseconds(200));
      for (const auto& now : d_.claude.pinned_sessions()) {
        if (now.session_id != session.session_id) continue;
        if (!now.last_focused_at.empty() && now.last_focused_at != session.last_focused_at) {
          d_.log.write("Claude Code " + k + "焦点已验证");
          return true;
        }
      }
    }
    d_.log.write("Claude Code " + k + "未切换：当前 Desktop 版本可能禁用了 Code 深链");
  } catch (const std::exception& e) {
    d_.log.write(std::string("Claude Code 会话跳转失败：") + e.what());
  }
  return false;
}

// Tries the largest visible window first, then one window of each process in turn, which also
// reaches minimized ones.
bool AgentTaskOpener::raise_largest(const std::vector<platform::ProcessEntry>& processes) {
  std::vector<int> pids;
  for (const auto& p : processes) pids.push_back(p.pid);
  const auto windows = d_.windows.windows_of(pids);
  const platform::DesktopWindow* largest = nullptr;
  for (const auto& w : windows) {
    if (!w.visible) continue;
    // Widened before multiplying so the product cannot overflow an int. 1920x1080 gives 2073600
    // and beats 800x600 with 480000; on a tie the earlier window stays.
    const long long area = static_cast<long long>(w.width) * w.height;
    if (!largest || area > static_cast<long long>(largest->width) * largest->height) largest = &w;
  }
  if (largest && d_.windows.raise(*largest)) return true;
  for (int pid : pids) {
    for (const auto& w : windows) {
      if (w.pid != pid) continue;
      if (d_.windows.raise(w)) return true;
      break;  // the process's main window was tried
    }
  }
  return false;
}

bool AgentTaskOpener::open_harness(const std::string& harness, int n) {
  if (n < 1 || n > 4) return false;
  if (harness == "claude") {
    if (!d_.processes.running("Claude")) return false;
    const bool opened = open_claude_session(n);
    // Raised even when the switch was not confirmed, so the user at least sees the app. The result
    // still reports the session alone.
    bring_main_window("Claude", harness, n);
    return opened;
  }
  if (harness == "trae" || harness == "deepseek") {
    // The click comes before the display check, so the session may already have changed when false
    // is returned below.
    const bool clicked = harness == "trae" ? d_.trae.open_pinned(n) : d_.deepseek.open_pinned(n);
    if (!clicked) return false;
    if (display_missing(harness, n)) return false;
    const auto processes = harness == "trae" ? d_.trae.app_processes() : d_.processes.named("DeepSeek Harness");
    if (raise_largest(processes)) return true;
    d_.log.write(key_prefix(n, harness) + " 已切换会话，但未能唤起桌面主窗口");
    return false;
  }
  if (harness == "zcode") {
    for (std::string_view name : kZcodeProcessNames) {
      if (bring_main_window(name, harness, n)) {
        d_.log.write(key_prefix(n, harness) + " 已唤起桌面窗口；应用未提供已验证的指定会话跳转");
        return true;
      }
      // The call above has already logged the missing display; going on would repeat that line for
      // every process name.
      if (!d_.windows.available()) return false;
    }
    d_.log.write(key_prefix(n, harness) + " 无可用桌面窗口，未切换会话");
    return false;
  }
  return false;
}

}  // namespace dv::monitor
