/*
 * Turns the heartbeat file of the DeepSeek desktop plug-in into a slot snapshot, and switches the
 * app to a pinned session when a key asks for it. Each snapshot reads the file anew and passes it
 * through the parser, which accepts the heartbeat whole or not at all. A switch starts from such a
 * snapshot, takes the session id from its tasks and the port from the navigation file, then runs
 * one script that clicks and another that reads the selection back. Nothing is cached between
 * calls.
 */
#include "sources/deepseek_source.hpp"

#include "common/input_fields.hpp"
#include "core/bounded_read.hpp"
#include "core/iso_time.hpp"
#include "sources/observer_configs.hpp"
#include "sources/trae_source.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {
namespace {

constexpr std::size_t kMaxHeartbeatBytes = 65'536;
// A heartbeat older than 15 seconds counts as no heartbeat, even if the rest of it is valid.
constexpr std::int64_t kFreshMs = 15'000;
constexpr std::int64_t kMaxDaily = 1'000'000'000'000;

// Both scripts share the row lookup. It compares the attribute in script rather than building a
// CSS selector, so the id needs escaping only as a string literal. The reading script changes
// nothing in the page. The clicking one refuses a row outside a tree or without a pin indicator,
// so a session unpinned since the heartbeat is not opened.
std::string row_key_script(const std::string& id, bool click) {
  const std::string key = script_literal("session:" + id);
  const std::string find = "  const key = " + key + R"js(;
  const row = Array.from(document.querySelectorAll('[role="treeitem"]')).find((el) => el.getAttribute("data-row-key") === key);
)js";
  if (!click)
    return "(() => {\n" + find +
           R"js(  return row && row.getAttribute("aria-selected") === "true" ? (row.getAttribute("data-row-key") || "") : "";
})())js";
  return "(() => {\n" + find + R"js(  if (!row || !row.closest('[role="tree"]')) return { clicked: false };
  const pin = Array.from(row.querySelectorAll('[role="img"]')).find((el) => (el.getAttribute("class") || "").includes("pinIndicator"));
  if (!pin) return { clicked: false };
  row.click();
  return { clicked: true, id: )js" +
         script_literal(id) + R"js( };
})())js";
}

// An integer within [lo, hi]: JSON integers only.
std::optional<std::int64_t> bounded(const InputJson* v, std::int64_t lo, std::int64_t hi) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  const auto n = input_whole_number(*v);
  if (!n || *n < lo || *n > hi) return std::nullopt;
  return n;
}

}  // namespace

std::optional<HarnessSnapshot> parse_deepseek_heartbeat(std::string_view text, std::int64_t now_ms,
                                                        const std::function<bool(int pid)>& alive) {
  const InputJson doc = parse_input_json(text);
  if (!doc.is_object() || input_integer(doc, "version") != 2 || input_text(doc, "source") != "deepseek-desktop-plugin")
    return std::nullopt;
  // The time must lie in the window ending now: at 100000 ms, 85000 to 100000 pass, and a time in
  // the future is refused like a stale one.
  const auto at = bounded(input_member(doc, "at"), now_ms - kFreshMs, now_ms);
  // The upper bound makes the later cast to int lossless. The process check catches a writer that
  // ended less than 15 seconds ago and left a fresh file behind.
  const auto pid = bounded(input_member(doc, "pid"), 1, std::numeric_limits<int>::max());
  if (!at || !pid || !alive(static_cast<int>(*pid))) return std::nullopt;
  const InputJson* states = input_member(doc, "states");
  const auto win = bounded(input_member(doc, "win"), 0, 4);
  const auto daily = bounded(input_member(doc, "daily"), 0, kMaxDaily);
  const InputJson* tasks = input_member(doc, "tasks");
  // The task count must equal win, because open_pinned checks n only against win before it indexes
  // the tasks.
  if (!states || !states->is_array() || states->size() != 4 || !win || !daily || !tasks || !tasks->is_array() ||
      tasks->size() != static_cast<size_t>(*win))
    return std::nullopt;
  HarnessSnapshot s;
  for (size_t i = 0; i < 4; ++i) {
    const auto state = bounded(&(*states)[i], 0, 3);
    // Slots from win on must be 3. With win 2, the states 1, 0, 3, 3 pass, while 1, 0, 0, 3 fail
    // at the third slot.
    if (!state || (static_cast<std::int64_t>(i) >= *win && *state != 3)) return std::nullopt;
    s.states[i] = static_cast<int>(*state);
  }
  for (const auto& t : *tasks) {
    const std::string id = input_text(t, "id").value_or("");
    // One bad id refuses the whole heartbeat, since dropping the task would shift later tasks to
    // other slots. The other texts may be absent and become empty.
    if (!is_page_task_id(id)) return std::nullopt;
    s.tasks.push_back(full_task_json(id, plain_text(input_text(t, "title").value_or(""), 120, true),
                                     plain_text(input_text(t, "project").value_or(""), 64, false),
                                     plain_text(input_text(t, "activity").value_or(""), 80, false),
                                     input_text(t, "updated").value_or("")));
  }
  s.win = static_cast<int>(*win);
  s.daily = *daily;
  return s;
}

DeepSeekSource::DeepSeekSource(std::filesystem::path heartbeat, std::filesystem::path navigation,
                               ProcessView& processes, Clock& clock, const MonitorLog& log, DevToolsLimits limits)
    : heartbeat_(std::move(heartbeat)),
      navigation_(std::move(navigation)),
      processes_(processes),
      clock_(clock),
      log_(log),
      limits_(limits) {}

// An unreadable file and a refused heartbeat give the same result: the default snapshot with all
// slots 3 and a failed health. Health is set on both paths, and open_pinned relies on that when it
// dereferences it.
HarnessSnapshot DeepSeekSource::snapshot() {
  const auto text = read_bounded_file(heartbeat_, kMaxHeartbeatBytes);
  auto parsed =
      text ? parse_deepseek_heartbeat(*text, to_ms(clock_.wall()), [this](int pid) { return processes_.alive(pid); })
           : std::nullopt;
  if (!parsed) {
    HarnessSnapshot empty;
    empty.health = SourceHealth{false, std::string(kDeepSeekDisconnected)};
    return empty;
  }
  parsed->health = SourceHealth{true, ""};
  return *parsed;
}

// Drops the reason for a failure, so callers see a failed fetch and a script without a value
// alike.
std::optional<InputJson> DeepSeekSource::evaluate(int port, const std::string& script) {
  return evaluate_in_page(port, script, DevToolsApp::deepseek, limits_).value;
}

// An n outside 1 to 4 returns false without a log line; later outcomes are logged. The steps run
// from cheap to costly, and the page is touched only once the slot, the id and the navigation file
// have passed.
bool DeepSeekSource::open_pinned(int n) {
  if (n < 1 || n > 4) return false;
  const auto fail = [&](std::string_view why) {
    log_.write("K:" + std::to_string(n) + " DeepSeek 未切换会话：" + std::string(why));
    return false;
  };
  const HarnessSnapshot s = snapshot();
  if (!s.health->ok || n > s.win) return fail("目标置顶会话不存在或观察器未连接");
  const std::string id = s.tasks[static_cast<size_t>(n - 1)]["id"].get<std::string>();
  if (!is_page_task_id(id)) return fail("置顶会话 ID 无效");
  const DebugTargetRead nav = read_debug_target_config(navigation_, "DeepSeek Harness.exe");
  if (nav.fault == ConfigFault::missing) return fail("请从 DeepSeek Dorvalink Monitor 快捷方式启动");
  if (nav.fault != ConfigFault::none) return fail("导航配置无效");
  const auto clicked = evaluate(nav.config.port, row_key_script(id, true));
  // The script hands the id back only after it has clicked, so a missing row, a lost pin and a
  // failed evaluation all end here.
  if (!clicked || input_bool(*clicked, "clicked") != true || input_text(*clicked, "id") != id)
    return fail("置顶会话已变化或点击失败");
  // The page may need a moment to mark the row as selected. Up to four readings are made with 80
  // ms between them, so the pauses add at most 240 ms to the evaluations. A reading that fails is
  // simply tried again.
  for (int reading = 0; reading < 4; ++reading) {
    if (reading > 0) clock_.sleep(std::chrono::milliseconds(80));
    const auto selected = evaluate(nav.config.port, row_key_script(id, false));
    if (selected && selected->is_string() && selected->get<std::string>() == "session:" + id) {
      log_.write("K:" + std::to_string(n) + " DeepSeek 已切换至目标置顶会话");
      return true;
    }
  }
  return fail("点击后未选中目标置顶会话");
}

}  // namespace dv::monitor
