/*
 * Writes a one-time report on the agents to the log and returns nothing. It takes Codex and
 * WorkBuddy slots from the state worker's readers, the Claude, ZCode and Trae figures from source
 * snapshots, and today's totals from the saved history file. The process cache is refreshed first
 * because lines of the report depend on it.
 */
#include "program/self_test.hpp"

#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "state/daily_history.hpp"

namespace dv::monitor {
namespace {

std::string b(bool v) { return v ? "True" : "False"; }
// An id shorter than eight characters is shown whole.
std::string short_id(const std::string& id) { return id.substr(0, 8); }
std::string states_text(const std::array<int, 4>& s) {
  return std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + "," + std::to_string(s[3]);
}
// Ids are joined in their given order, as in "11111111 -> 22222222"; an empty list gives an empty
// text.
std::string ids_line(const std::vector<std::string>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? " -> " : "") + short_id(ids[i]);
  return out;
}

}  // namespace

void run_self_test(const SelfTestInputs& in) {
  const MonitorLog& log = in.log;
  // One instant serves both readers and the date looked up in the history, so a run across
  // midnight does not mix two days.
  const WallTime now = in.clock.wall();
  ProcessCache cache(in.processes, in.clock);
  cache.refresh();
  // Asked apart from the cache and passed to the WorkBuddy reader; the report prints both answers
  // side by side, so a difference between them can be seen.
  const bool wb_process = in.processes.running("WorkBuddy");

  log.write("=== 监控自检：Codex ===");
  log.write("Codex 桌面端运行: " + b(cache.codex_running()));
  const CodexSlots codex = in.worker.codex().read(now);
  log.write("Codex 置顶线程: " + ids_line(codex.threads));
  // A thread without a recorded last time is printed with "-" instead of a date.
  for (const auto& r : codex.results) {
    log.write("  " + short_id(r.thread_id) + " state=" + std::to_string(r.state) + " tokens=" +
              std::to_string(r.tokens) + " last=" + (r.last_any ? local_date_time_ms(*r.last_any) : std::string("-")));
  }

  log.write("=== 监控自检：WorkBuddy ===");
  log.write("WorkBuddy 进程运行: " + b(wb_process) + "（缓存: " + b(cache.wb_running()) + "）");
  const WorkBuddySlots wb = in.worker.workbuddy().read(now, wb_process);
  log.write("置顶会话: " + ids_line(wb.threads));
  for (size_t i = 0; i < wb.sessions.size(); ++i) {
    const auto& s = wb.sessions[i];
    // substr(11) drops the date and the separator after it, leaving the time; it depends on
    // local_date_time_ms giving a ten-character date first.
    log.write("  K" + std::to_string(i + 1) + " " + short_id(s.id) + " state=" + std::to_string(s.state) +
              " tokens=" + std::to_string(s.tokens) + " daily=" + std::to_string(s.daily_tokens) +
              " last=" + (s.last_any ? local_date_time_ms(*s.last_any).substr(11) : std::string("-")));
  }

  log.write("=== 监控自检：Claude Code ===");
  const auto claude_dir = in.home / ".claude" / "projects";
  // With an error_code the folder test gives false for a missing or unreadable path instead of
  // throwing and ending the report.
  std::error_code ec;
  log.write("Claude 目录: " + claude_dir.string() + "（存在: " + b(std::filesystem::is_directory(claude_dir, ec)) +
            "）");
  const HarnessSnapshot claude = in.sources.snapshot("claude");
  // The four states are numbered from 1 in the log, so states[0] appears as K1.
  for (int i = 0; i < 4; ++i)
    log.write("  K" + std::to_string(i + 1) + " state=" + std::to_string(claude.states[static_cast<size_t>(i)]));
  log.write("Claude 今日 token: " + std::to_string(claude.daily) + " 窗口: " + std::to_string(claude.win));

  log.write("=== 监控自检：ZCode ===");
  const HarnessSnapshot zcode = in.sources.snapshot("zcode");
  log.write("  ZCode 窗口: " + std::to_string(zcode.win) + "  今日 token: " + std::to_string(zcode.daily) +
            "  states: " + states_text(zcode.states));
  log.write("=== 监控自检：Trae ===");
  const HarnessSnapshot trae = in.sources.snapshot("trae");
  log.write("  Trae 窗口: " + std::to_string(trae.win) + "  states: " + states_text(trae.states));

  log.write("层→harness 映射: " + in.paths.harness_map().string() +
            "（存在: " + b(std::filesystem::exists(in.paths.harness_map(), ec)) + "）");
  log.write("自动跟随: 当前层 -1 -> ");
  log.write("未接入采集器的 harness: ");
  // Three outcomes: nothing recorded yet and a good record both read as normal, with a note on the
  // first; a bad record prints its error text.
  const auto claude_health = in.sources.recorded_health("claude");
  log.write(!claude_health      ? std::string("  数据源 claude: 正常（未触发解析）")
            : claude_health->ok ? std::string("  数据源 claude: 正常")
                                : "  数据源 claude: 异常 -> " + claude_health->error);

  // Both totals stay 0 when the file gives no text or has no entry for today's local date, so the
  // last line is written in any case. With 1200 and 300 it shows a sum of 1500.
  std::int64_t c = 0, w = 0;
  if (const auto text = read_text_file(in.paths.daily_history(), kMostHistoryBytes)) {
    DailyHistory history;
    parse_daily_history(*text, history);
    if (const auto it = history.find(local_date(now)); it != history.end()) {
      c = it->second.codex;
      w = it->second.wb;
    }
  }
  log.write("今日 Codex=" + std::to_string(c) + " WorkBuddy=" + std::to_string(w) + " 合计=" + std::to_string(c + w));
  log.write("=== 自检完成 ===");
}

}  // namespace dv::monitor
