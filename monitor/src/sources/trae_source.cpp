/*
 * Reads and clicks the pinned rows of a page by running scripts through DevTools on the port named
 * in the observer's settings. Reading converts the page's answer to slots and records success or
 * failure in the health book. Clicking reads the rows afresh, clicks the row by number and id,
 * then polls until the page shows that id as selected; its outcome goes to the log only. Settings
 * are read again on each use, so a changed port takes effect without a restart.
 */
#include "sources/trae_source.hpp"

#include <algorithm>
#include <set>

#include "common/input_fields.hpp"
#include "core/text_file.hpp"
#include "sources/observer_configs.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {
namespace {

// The name the settings must carry in their executable path, also used as a second process name
// when nothing runs under kProcessName.
constexpr std::string_view kExeName = "Trae CN.exe";
constexpr std::string_view kProcessName = "Trae CN";

// Reads the pinned rows of the Agent page; changes nothing.
constexpr const char* kReadPinned = R"js((() => {
  const mode = "Agent";
  const section = document.querySelector(".pinnedSectionList");
  if (!section) return { error: "pinned view unavailable" };
  const rows = Array.from(section.querySelectorAll(".sortableItem .task-list-row-wrapper")).slice(0, 4);
  const tasks = rows.map((row) => {
    const id = row.getAttribute("data-session-id") || "";
    const text = row.querySelector(".taskText");
    const title = text ? (text.textContent || "").trim() : "";
    let status = null;
    const key = Object.keys(row).find((k) => k.startsWith("__reactFiber$"));
    let node = key ? row[key] : null;
    for (let step = 0; node && step <= 12; step++, node = node.return) {
      const session = node.memoizedProps && node.memoizedProps.session;
      if (session && session.sessionId === id) { status = session.status; break; }
    }
    return { id, title, status };
  });
  return { mode, tasks };
})())js";

// The id of the selected pinned row.
constexpr const char* kSelectedPinned = R"js((() => {
  const selected = document.querySelector(".pinnedSectionList .taskItemSelected");
  const row = selected ? selected.closest(".task-list-row-wrapper") : null;
  return row ? (row.getAttribute("data-session-id") || "") : "";
})())js";

// The row is looked up again inside the page and its id compared before the click, so a list that
// was reordered since it was read yields clicked false instead of opening another session. n
// counts from 1, the row array from 0.
std::string click_script(int n, const std::string& id) {
  return "(() => {\n  const n = " + std::to_string(n) + ", id = " + script_literal(id) + R"js(;
  const rows = Array.from(document.querySelectorAll(".pinnedSectionList .sortableItem .task-list-row-wrapper")).slice(0, 4);
  const row = rows[n - 1];
  if (!row || row.getAttribute("data-session-id") !== id) return { clicked: false };
  const item = row.querySelector(".taskItem");
  if (!item) return { clicked: false };
  item.click();
  return { clicked: true, id };
})())js";
}

// "3" or "5" as the page gives it: a number or a text, never a boolean.
std::optional<int> trae_status(const InputJson* v) {
  // Numbers and texts are brought to one text form, so 3 and "3" both give 3. Any other value,
  // such as 4, gives nullopt, which makes the whole conversion fail.
  if (!v || v->is_boolean() || v->is_null()) return std::nullopt;
  std::string text;
  if (v->is_string())
    text = v->get<std::string>();
  else if (const auto n = v->is_number() ? input_whole_number(*v) : std::nullopt)
    text = std::to_string(*n);
  if (text == "3") return 3;
  if (text == "5") return 5;
  return std::nullopt;
}

}  // namespace

bool is_page_task_id(std::string_view id) {
  // The allowed characters include no quote, backslash or space, so an accepted id cannot end a
  // string literal in a script.
  if (id.empty() || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// All or nothing: one row with a bad id, an empty title or an unknown status discards the whole
// answer, because skipping it would shift the later rows to wrong key numbers.
std::optional<HarnessSnapshot> convert_trae_pinned(const std::optional<InputJson>& answer) {
  if (!answer || !answer->is_object() || input_member(*answer, "error")) return std::nullopt;
  if (input_text(*answer, "mode") != "Agent") return std::nullopt;
  const InputJson* tasks = input_member(*answer, "tasks");
  // The page script cuts its list to four rows, so a longer one is not its answer. An empty list
  // is accepted and gives zero slots.
  if (!tasks || !tasks->is_array() || tasks->size() > 4) return std::nullopt;
  HarnessSnapshot s;
  s.mode = "Agent";
  std::set<std::string> ids;
  for (const auto& t : *tasks) {
    const std::string id = input_text(t, "id").value_or("");
    // A repeated id is refused as well, since a click has to identify one row.
    if (!is_page_task_id(id) || !ids.insert(id).second) return std::nullopt;
    const std::string title = plain_text(input_text(t, "title").value_or(""), 120, true);
    if (title.empty()) return std::nullopt;
    const auto status = trae_status(input_member(t, "status"));
    if (!status) return std::nullopt;
    // win serves as the next free index and, after the loop, as the count. Statuses 3 and 5 give
    // states 1 and 2 in slots 0 and 1, with win at 2.
    s.states[static_cast<size_t>(s.win++)] = *status == 3 ? 1 : 2;
    s.tasks.push_back(full_task_json(id, title, "TRAE Agent", *status == 3 ? "运行中" : "已完成", ""));
  }
  return s;
}

TraeSource::TraeSource(std::filesystem::path observer_config, ProcessView& processes, SourceHealthBook& health,
                       Clock& clock, const MonitorLog& log, DevToolsLimits limits)
    : config_(std::move(observer_config)),
      processes_(processes),
      health_(health),
      clock_(clock),
      log_(log),
      limits_(limits) {}

// Drops the error text and keeps just the value; snapshot() calls evaluate_in_page itself because
// it reports that text.
std::optional<InputJson> TraeSource::evaluate(int port, const std::string& script) {
  return evaluate_in_page(port, script, DevToolsApp::trae, limits_).value;
}

// Each failure gives a default snapshot and leaves its reason in the health book; set_ok is
// reached only after the answer has been converted.
HarnessSnapshot TraeSource::snapshot() {
  const auto fail = [this](std::string_view why) {
    health_.set_error("trae", why);
    return HarnessSnapshot{};
  };
  const DebugTargetRead cfg = read_debug_target_config(config_, kExeName);
  switch (cfg.fault) {
    case ConfigFault::missing:
      return fail("请先手动启用 TRAE 观察器");
    case ConfigFault::invalid:
      return fail("观察器配置无效");
    case ConfigFault::unparsable:
      return fail(cfg.parse_error);
    case ConfigFault::wrong_executable:
      return fail("观察器目标不是合并后的 TRAE");
    case ConfigFault::none:
      break;
  }
  // Checked before connecting, so a stopped app is reported as not running rather than as a
  // connection error.
  if (!processes_.running(kProcessName)) return fail("TRAE 未运行");
  const DevToolsAnswer answer = evaluate_in_page(cfg.config.port, kReadPinned, DevToolsApp::trae, limits_);
  if (!answer.error.empty()) return fail(answer.error);
  auto converted = convert_trae_pinned(answer.value);
  if (!converted) return fail("当前模式的置顶栏不可读取；请通过客户端重新启动观察器");
  health_.set_ok("trae");
  return *converted;
}

// Numbers outside 1 to 4 are refused without a log line.
bool TraeSource::open_pinned(int n) {
  if (n < 1 || n > 4) return false;
  const auto fail = [&](std::string_view why) {
    log_.write("K:" + std::to_string(n) + " TRAE 未切换会话：" + std::string(why));
    return false;
  };
  const DebugTargetRead cfg = read_debug_target_config(config_, kExeName);
  switch (cfg.fault) {
    case ConfigFault::missing:
      return fail("观察器未启用");
    case ConfigFault::invalid:
    case ConfigFault::unparsable:
      return fail("观察器配置无效");
    case ConfigFault::wrong_executable:
      return fail("观察器目标无效");
    case ConfigFault::none:
      break;
  }
  // Reads the rows now instead of relying on an earlier snapshot, as the pins may have moved. An
  // unreadable page is logged as 0 pinned sessions.
  const auto pinned = convert_trae_pinned(evaluate(cfg.config.port, kReadPinned));
  if (!pinned || n > pinned->win) return fail("当前只有 " + std::to_string(pinned ? pinned->win : 0) + " 个置顶会话");
  const std::string id = pinned->tasks[static_cast<size_t>(n - 1)]["id"].get<std::string>();
  // Tested once more because this copy comes from the task's JSON and is about to be put into
  // script text.
  if (!is_page_task_id(id)) return fail("置顶会话 ID 无效");
  const auto clicked = evaluate(cfg.config.port, click_script(n, id));
  // The script returns the id only after clicking, so both parts must agree before the selection
  // is polled.
  if (!clicked || input_bool(*clicked, "clicked") != true || input_text(*clicked, "id") != id)
    return fail("置顶会话已变化或点击失败");
  // The page may update its selection some time after the click. Up to four readings with three
  // pauses of 80 ms allow it 240 ms plus the time of the evaluations.
  for (int reading = 0; reading < 4; ++reading) {
    if (reading > 0) clock_.sleep(std::chrono::milliseconds(80));
    const auto selected = evaluate(cfg.config.port, kSelectedPinned);
    // An answer that is absent or names another row is not final; the next reading decides.
    if (selected && selected->is_string() && selected->get<std::string>() == id) {
      log_.write("K:" + std::to_string(n) + " TRAE 已切换至目标置顶会话");
      return true;
    }
  }
  return fail("点击后会话未切换到目标置顶项");
}

// Processes under kProcessName are returned without looking at the settings. The second name is
// tried only with valid settings, and there the full path must match too, ignoring case.
std::vector<platform::ProcessEntry> TraeSource::app_processes() {
  auto found = processes_.named(kProcessName);
  if (!found.empty()) return found;
  const DebugTargetRead cfg = read_debug_target_config(config_, kExeName);
  if (cfg.fault != ConfigFault::none) return {};
  for (const auto& p : processes_.named(kExeName))
    if (const auto exe = processes_.executable(p); exe && iequals(exe->string(), cfg.config.exe_path))
      found.push_back(p);
  return found;
}

}  // namespace dv::monitor
