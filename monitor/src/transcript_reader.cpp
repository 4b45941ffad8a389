#include "transcript_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "byte_source.hpp"
#include "local_time.hpp"
#include "long_strings.hpp"
#include "utf8_text.hpp"

namespace dv::monitor {
namespace {

using dv::Json;

const Json kNull;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool truthy(const Json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
  if (v->is_number_float()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty() && !ci_equal(v->get_ref<const std::string&>(), "false");
  return !v->is_null();
}

const Json& member(const Json& obj, std::string_view name) {
  const Json* v = ci_get(obj, name);
  return v ? *v : kNull;
}

bool type_is(const Json& obj, std::string_view want) {
  const Json* t = ci_get(obj, "type");
  return t && t->is_string() && ci_equal(t->get_ref<const std::string&>(), want);
}

std::optional<TimeMs> record_time(const Json& rec) { return transcript_time(ci_get(rec, "timestamp")); }

// The first "text"/"input_text" element of a content list, or the content itself when it is a text.
const Json* first_text(const Json& content) {
  if (content.is_string()) return &content;
  if (!content.is_array()) return nullptr;
  for (const auto& el : content) {
    if (el.is_object() && (type_is(el, "text") || type_is(el, "input_text"))) {
      const Json* t = ci_get(el, "text");
      return t && t->is_string() ? t : nullptr;
    }
  }
  return nullptr;
}

bool is_interrupt(const Json& content) {
  const Json* t = first_text(content);
  return t && t->get_ref<const std::string&>().starts_with("[Request interrupted");
}

bool only_tool_results(const Json& content) {
  if (!content.is_array() || content.empty()) return false;
  return std::all_of(content.begin(), content.end(),
                     [](const Json& el) { return el.is_object() && type_is(el, "tool_result"); });
}

bool non_empty_content(const Json& content) {
  if (content.is_string()) return !content.get_ref<const std::string&>().empty();
  if (content.is_array() || content.is_object()) return !content.empty();
  return !content.is_null();
}

// One response's usage counted by its growth: the first sighting fixes its day.
void count_response(TranscriptCacheEntry& e, const std::string& identity, std::int64_t count, TimeMs time) {
  auto [it, fresh] = e.records.try_emplace(identity);
  std::int64_t delta;
  if (fresh) {
    it->second.day = local_date_ms(time);
    delta = count;
  } else {
    delta = std::max<std::int64_t>(0, count - it->second.total);
  }
  it->second.total = std::max(count, it->second.total);
  e.total += delta;
  if (it->second.day == e.day) e.daily += delta;
}

// ---- Codex ----------------------------------------------------------------------------------

void apply_codex(TranscriptCacheEntry& e, const Json& rec) {
  const std::string kind = ci_text(rec, "type");
  const Json& payload = member(rec, "payload");
  const bool obj = payload.is_object();
  const std::string ptype = obj ? ascii_lower(ci_text(payload, "type")) : std::string();
  const auto time = record_time(rec);
  const bool event = ci_equal(kind, "event_msg");

  if (ci_equal(kind, "session_meta") && obj && !e.meta_seen) {
    e.meta_seen = true;
    // A fork or spawned child starts with a copy of its parent's history, token counts included.
    const Json* forked = ci_get(payload, "forked_from_id");
    const Json* source = ci_get(payload, "source");
    const bool spawned = source && source->is_object() && ci_get(*source, "subagent");
    if ((forked && forked->is_string() && !forked->get_ref<const std::string&>().empty()) || spawned) {
      auto created = transcript_time(ci_get(payload, "timestamp"));
      e.fork_copied_until = created ? created : time;
    }
  }

  const bool completion = ptype == "task_complete" || ptype == "turn_complete";
  if (event && (completion || ptype == "turn_aborted")) {
    const std::string turn = ci_text(payload, "turn_id");
    if (!turn.empty() && !e.turn.empty() && turn != e.turn) return;  // a late end of an earlier turn
  }

  // Description.
  if ((ci_equal(kind, "session_meta") || ci_equal(kind, "turn_context")) && obj) {
    if (const Json* cwd = ci_get(payload, "cwd"); cwd && cwd->is_string())
      e.detail.project = task_project(cwd->get_ref<const std::string&>());
  } else if (event) {
    if (ptype == "user_message") {
      if (e.detail.title.empty()) e.detail.title = task_user_title(member(payload, "message"));
      set_task_activity(e.detail, "收到新请求", time);
    } else if (ptype == "task_started" || ptype == "turn_started") {
      set_task_activity(e.detail, "开始处理任务", time);
    } else if (ptype == "agent_message") {
      set_task_activity(e.detail, "正在回复", time);
    } else if (completion) {
      set_task_activity(e.detail, truthy(ci_get(payload, "error")) ? "任务中断" : "任务完成", time);
    } else if (ptype == "turn_aborted") {
      set_task_activity(e.detail, "任务中断", time);
    }
  } else if (ci_equal(kind, "response_item")) {
    if (ptype == "function_call" || ptype == "custom_tool_call")
      set_task_activity(e.detail, "调用工具", time, ci_get(payload, "name"));
    else if (ptype == "function_call_output" || ptype == "custom_tool_call_output")
      set_task_activity(e.detail, "工具已返回", time);
  }

  if (!event) return;
  if (ptype == "task_started" || ptype == "turn_started") {
    e.turn = ci_text(payload, "turn_id");
    e.marker = Marker::started;
  } else if (completion) {
    e.marker = truthy(ci_get(payload, "error")) ? Marker::aborted : Marker::completed;
  } else if (ptype == "turn_aborted") {
    e.marker = Marker::aborted;
  }
  if (time) e.last = time;

  if (ptype != "token_count") return;
  const Json& info = member(payload, "info");
  if (!info.is_object()) return;
  const Json& usage = member(info, "total_token_usage");
  if (!usage.is_object() || !ci_get(usage, "total_tokens")) return;
  const std::int64_t total = transcript_number(usage, {"total_tokens"});
  const std::int64_t cached = transcript_number(usage, {"cached_input_tokens"});
  const bool copied = e.fork_copied_until && time && *time <= *e.fork_copied_until;
  std::int64_t delta = 0, cache_delta = 0;
  if (!copied) {
    if (total >= e.previous) {
      delta = total - e.previous;
      cache_delta = cached >= e.cached ? cached - e.cached : cached;
    } else {
      // The running total fell (a context-window fill resets it, or the counter started again):
      // the call's own usage is what was spent.
      const Json& last = member(info, "last_token_usage");
      if (last.is_object()) {
        delta = transcript_number(last, {"total_tokens"});
        cache_delta = transcript_number(last, {"cached_input_tokens"});
      }
    }
    if (time && local_date_ms(*time) == e.day) {
      e.daily += delta;
      e.daily_new += std::max<std::int64_t>(0, delta - std::max<std::int64_t>(0, cache_delta));
    }
    e.total += delta;
  }
  e.previous = total;
  e.cached = cached;
}

// ---- Claude Code ----------------------------------------------------------------------------

std::int64_t claude_usage_count(const Json& usage) {
  return transcript_number(usage, {"input_tokens", "inputTokens"}) + transcript_number(usage, {"output_tokens", "outputTokens"}) +
         transcript_number(usage, {"cache_creation_input_tokens", "cacheCreationInputTokens"}) +
         transcript_number(usage, {"cache_read_input_tokens", "cacheReadInputTokens"});
}

void count_claude_tokens(TranscriptCacheEntry& e, const Json& rec, const std::optional<TimeMs>& time,
                         const std::unordered_set<std::string>* counted_elsewhere) {
  if (!ci_equal(ci_text(rec, "type"), "assistant") || truthy(ci_get(rec, "isApiErrorMessage"))) return;
  const Json& message = member(rec, "message");
  if (!message.is_object()) return;
  const Json& usage = member(message, "usage");
  if (!usage.is_object() || !time) return;
  const Json* id = ci_get(message, "id");
  std::string identity;
  if (id && !id->is_null()) {
    const std::string id_text = id->is_string() ? id->get<std::string>() : id->dump();
    if (counted_elsewhere && counted_elsewhere->contains(id_text)) return;  // a replay of the session's response
    if (!counted_elsewhere) e.message_ids.insert(id_text);
    identity = Json::array({member(rec, "requestId"), *id}).dump();
  } else if (const std::string uuid = ci_text(rec, "uuid"); !uuid.empty()) {
    identity = uuid;
  } else {
    identity = "line:" + std::to_string(e.lines);
  }
  count_response(e, identity, claude_usage_count(usage), *time);
}

void apply_claude(TranscriptCacheEntry& e, const Json& rec) {
  const std::string kind = ascii_lower(ci_text(rec, "type"));
  const auto time = record_time(rec);
  const bool side = truthy(ci_get(rec, "isSidechain"));
  const bool meta = truthy(ci_get(rec, "isMeta"));
  const bool api_error = truthy(ci_get(rec, "isApiErrorMessage"));
  const bool plain = !side && !meta && !api_error;
  const Json& message = member(rec, "message");
  const Json& content = message.is_object() ? member(message, "content") : kNull;
  const std::string stop = message.is_object() ? ci_text(message, "stop_reason") : std::string();
  const bool turn_end = ci_equal(stop, "end_turn") || ci_equal(stop, "stop_sequence");

  if (plain) {
    if (const Json* cwd = ci_get(rec, "cwd"); cwd && cwd->is_string())
      e.detail.project = task_project(cwd->get_ref<const std::string&>());
    if (kind == "custom-title") {
      if (const Json* t = ci_get(rec, "customTitle")) e.detail.title = task_text_value(*t);
    } else if (kind == "summary") {
      if (e.detail.title.empty()) e.detail.title = task_text_value(member(rec, "summary"));
    } else if (kind == "user") {
      const std::string title = task_user_title(content);
      if (e.detail.title.empty()) e.detail.title = title;
      set_task_activity(e.detail,
                        is_interrupt(content)      ? "任务中断"
                        : only_tool_results(content) ? "工具已返回"
                                                     : "收到新请求",
                        time);
    } else if (kind == "assistant") {
      const Json* tool = nullptr;
      if (content.is_array())
        for (const auto& el : content)
          if (el.is_object() && type_is(el, "tool_use")) tool = ci_get(el, "name");
      if (turn_end) set_task_activity(e.detail, "任务完成", time);
      else if (tool) set_task_activity(e.detail, "调用工具", time, tool);
      else set_task_activity(e.detail, "正在回复", time);
    }
  }

  if (time && !side) e.last = time;

  if (kind == "assistant" && !side) e.api_error = api_error;
  if (plain) {
    if (kind == "user") {
      // Claude Code writes the interrupt as a one-element list, older versions as a plain text.
      if (is_interrupt(content)) {
        e.marker = Marker::aborted;
        e.interrupted = true;
      } else if (non_empty_content(content) && !only_tool_results(content)) {
        e.marker = Marker::started;
        e.interrupted = false;
      }
    } else if (kind == "assistant") {
      e.marker = turn_end ? Marker::completed : Marker::started;
    } else if (kind == "system") {
      const std::string sub = ascii_lower(ci_text(rec, "subtype"));
      // Many versions write no stop reason at all; the turn's duration line then marks its end.
      if (sub == "turn_duration" && e.marker != Marker::completed)
        e.marker = e.interrupted || e.api_error ? Marker::aborted : Marker::completed;
      else if (sub == "stop_hook_summary" && e.marker != Marker::completed)
        e.marker = Marker::aborted;
    }
  }

  count_claude_tokens(e, rec, time, nullptr);
}

// ---- WorkBuddy ------------------------------------------------------------------------------

std::int64_t workbuddy_usage_count(const Json& u) {
  if (ci_get(u, "total_tokens") || ci_get(u, "totalTokens")) return transcript_number(u, {"total_tokens", "totalTokens"});
  std::int64_t n = transcript_number(u, {"input_tokens", "inputTokens", "prompt_tokens"}) +
                   transcript_number(u, {"output_tokens", "outputTokens", "completion_tokens"});
  if (!ci_get(u, "prompt_tokens"))
    n += transcript_number(u, {"cache_read_input_tokens", "cacheReadInputTokens"}) +
         transcript_number(u, {"cache_creation_input_tokens", "cacheCreationInputTokens"});
  return n;
}

void apply_workbuddy(TranscriptCacheEntry& e, const Json& rec) {
  const std::string kind = ascii_lower(ci_text(rec, "type"));
  const std::string role = ascii_lower(ci_text(rec, "role"));
  const Json* status_v = ci_get(rec, "status");
  const bool completed = status_v && status_v->is_string() && ci_equal(status_v->get_ref<const std::string&>(), "completed");
  const auto time = record_time(rec);
  const bool side = truthy(ci_get(rec, "isSidechain"));
  const bool plain = !side && !truthy(ci_get(rec, "isMeta")) && !truthy(ci_get(rec, "isApiErrorMessage"));
  const bool assistant_message = kind == "message" && role == "assistant";

  if (plain) {
    if (const Json* cwd = ci_get(rec, "cwd"); cwd && cwd->is_string())
      e.detail.project = task_project(cwd->get_ref<const std::string&>());
    if (kind == "message" && role == "user") {
      if (e.detail.title.empty()) e.detail.title = task_user_title(member(rec, "content"));
      set_task_activity(e.detail, "收到新请求", time);
    } else if (kind == "function_call") {
      set_task_activity(e.detail, "调用工具", time, ci_get(rec, "name"));
    } else if (kind == "function_call_result") {
      set_task_activity(e.detail, "工具已返回", time);
    } else if (kind == "reasoning") {
      set_task_activity(e.detail, "正在思考", time);
    } else if (assistant_message) {
      set_task_activity(e.detail, completed ? "回复已生成" : "正在回复", time);
    }
  }

  if (time && !side) e.last = time;

  if (kind == "function_call" || kind == "function_call_result" || kind == "reasoning") e.marker = Marker::started;
  else if (assistant_message) e.marker = completed ? Marker::none : Marker::started;

  if (!(kind == "function_call" || assistant_message) || (status_v && !completed) || !time) return;
  const Json& provider_data = member(rec, "providerData");
  const Json* usage = nullptr;
  if (const Json& m = member(rec, "message"); m.is_object()) usage = ci_get(m, "usage");
  if (!usage || !usage->is_object()) usage = ci_get(rec, "usage");
  if ((!usage || !usage->is_object()) && provider_data.is_object()) {
    usage = ci_get(provider_data, "usage");
    if (!usage || !usage->is_object()) usage = ci_get(provider_data, "rawUsage");
  }
  if (!usage || !usage->is_object()) return;
  std::string identity;
  if (const std::string m = provider_data.is_object() ? ci_text(provider_data, "messageId") : ""; !m.empty())
    identity = "messageId:" + m;
  else if (const std::string t = provider_data.is_object() ? ci_text(provider_data, "traceId") : ""; !t.empty())
    identity = "traceId:" + t;
  else if (const std::string id = ci_text(rec, "id"); !id.empty())
    identity = "id:" + id;
  else
    identity = "line:" + std::to_string(e.lines);
  count_response(e, identity, workbuddy_usage_count(*usage), *time);
}

// ---- Reading --------------------------------------------------------------------------------

using LineHandler = void (*)(TranscriptCacheEntry&, const Json&, const void* ctx);

struct Reading {
  bool ok = false;
  bool huge_line = false;
};

// Consumes the complete lines between e.offset and `end`, handing each parsed record to `apply`.
template <typename Apply>
Reading read_new_lines(const std::filesystem::path& path, TranscriptCacheEntry& e, std::int64_t end, Apply&& apply) {
  Reading r;
  const auto src = open_byte_source(path, e.offset);
  if (!src) return r;
  // A compressed file is replaced whole, never appended to: read it to its end.
  if (is_zstd_path(path)) end = std::numeric_limits<std::int64_t>::max();
  static constexpr size_t kBlock = 65536;
  std::string block(kBlock, '\0');
  std::string carry;  // the start of a line that spans blocks
  bool skipping = false;  // inside a line over the limit
  std::int64_t pos = e.offset;
  std::int64_t line_start = e.offset;

  auto handle = [&](std::string_view line) {
    ++e.lines;
    if (line_start == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    std::string shortened, repaired;
    if (cut_long_strings(line, shortened)) line = shortened;
    if (!is_valid_utf8(line)) {
      repaired = repair_utf8(line);
      line = repaired;
    }
    Json rec = Json::parse(line, nullptr, false);
    if (rec.is_discarded()) {
      ++e.errors;
      e.marker = Marker::none;
      return;
    }
    if (rec.is_object()) apply(e, rec);
  };

  while (pos < end) {
    const size_t want = static_cast<size_t>(std::min<std::int64_t>(kBlock, end - pos));
    const size_t got = src->read(block.data(), want);
    if (got == 0) break;
    std::string_view data(block.data(), got);
    size_t from = 0;
    for (;;) {
      const size_t lf = data.find('\n', from);
      if (lf == std::string_view::npos) break;
      const std::string_view piece = data.substr(from, lf - from);
      if (skipping) {
        ++e.lines;
        ++e.errors;
        e.marker = Marker::none;
        skipping = false;
      } else if (!carry.empty()) {
        carry.append(piece);
        handle(carry);
        carry.clear();
      } else {
        handle(piece);
      }
      e.offset = pos + static_cast<std::int64_t>(lf) + 1;
      line_start = e.offset;
      from = lf + 1;
    }
    if (!skipping) {
      carry.append(data.substr(from));
      if (carry.size() > TranscriptCache::kMaxLineBytes) {
        carry.clear();
        carry.shrink_to_fit();
        skipping = true;
        r.huge_line = true;
      }
    }
    pos += static_cast<std::int64_t>(got);
  }
  r.ok = !src->failed();
  return r;
}

TranscriptObservation observation_of(const TranscriptCacheEntry& e, Provider p, WallTime now,
                                     std::string_view snapshot_status) {
  TranscriptObservation o;
  o.total = std::max(e.total, e.floor_total);
  o.daily = std::max(e.daily, e.floor_daily);
  o.daily_new = std::max(e.daily_new, e.floor_new);
  o.last = e.last;
  o.marker = e.marker;
  o.size = e.identity.size;
  o.detail = e.detail;
  if (e.errors > 0) o.error = std::string(kRecordsUnparsed);
  o.state = transcript_state(e.marker, e.last, now, p, snapshot_status, false);
  return o;
}

enum class Refresh { ok, failed };

// Brings an entry up to date with its file: started anew on a new day or when the file was
// replaced, truncated or rewritten in place; then the new complete lines are read.
template <typename Apply>
Refresh refresh(TranscriptCacheEntry& e, bool fresh, const std::filesystem::path& path, WallTime now,
                const std::function<void(std::string_view)>& log, Apply&& apply) {
  const auto st = platform::file_stamp(path);
  if (!st || !st->regular) return Refresh::failed;
  const std::string today = local_date(now);
  const bool replaced = !st->same_file(e.identity) || st->size < e.identity.size ||
                        (st->size == e.identity.size && st->write_ns != e.identity.write_ns);
  if (fresh || e.day != today || replaced) {
    const bool same_day = !fresh && e.day == today;
    TranscriptCacheEntry next;
    next.day = today;
    if (same_day) {
      // What was already counted today stays counted, whatever the new contents say.
      next.floor_total = std::max(e.total, e.floor_total);
      next.floor_daily = std::max(e.daily, e.floor_daily);
      next.floor_new = std::max(e.daily_new, e.floor_new);
      if (log) log("transcript replaced or rewritten, read again from its start: " + path.string());
    }
    e = std::move(next);
  }
  e.identity = *st;
  const Reading r = read_new_lines(path, e, st->size, apply);
  if (r.huge_line && log) log("transcript line over 64 MiB skipped: " + path.string());
  return r.ok ? Refresh::ok : Refresh::failed;
}

void apply_for(Provider p, TranscriptCacheEntry& e, const Json& rec) {
  switch (p) {
    case Provider::codex: apply_codex(e, rec); break;
    case Provider::claude: apply_claude(e, rec); break;
    case Provider::workbuddy: apply_workbuddy(e, rec); break;
  }
}

}  // namespace

std::string_view provider_name(Provider p) {
  switch (p) {
    case Provider::codex: return "codex";
    case Provider::claude: return "claude";
    case Provider::workbuddy: return "workbuddy";
  }
  return "";
}

std::string_view marker_name(Marker m) {
  switch (m) {
    case Marker::none: return "none";
    case Marker::started: return "started";
    case Marker::completed: return "completed";
    case Marker::aborted: return "aborted";
  }
  return "";
}

bool ci_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const Json* ci_get(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  if (const auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (ci_equal(it.key(), name)) return &*it;
  return nullptr;
}

std::string ci_text(const Json& object, std::string_view name) {
  const Json* v = ci_get(object, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::int64_t transcript_number(const Json& object, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const Json* v = ci_get(object, name);
    if (!v) continue;
    if (v->is_number_integer()) {
      if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return 0;
      return std::max<std::int64_t>(0, v->get<std::int64_t>());
    }
    if (v->is_number_float()) {
      const double d = v->get<double>();
      if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.2e18 && d < 9.2e18)
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(d));
      return 0;
    }
    if (v->is_string()) {
      std::string_view s = v->get_ref<const std::string&>();
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      bool neg = false;
      if (!s.empty() && (s.front() == '-' || s.front() == '+')) neg = s.front() == '-', s.remove_prefix(1);
      if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
      std::int64_t n = 0;
      for (char c : s) {
        if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return 0;
        n = n * 10 + (c - '0');
      }
      return neg ? 0 : n;
    }
    return 0;
  }
  return 0;
}

std::optional<TimeMs> transcript_time(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number() && !v->is_boolean()) {
    const double d = v->get<double>();
    if (!(d > -9e15 && d < 9e15)) return std::nullopt;
    if (d > 100'000'000'000.0) return static_cast<TimeMs>(d);
    return static_cast<TimeMs>(d * 1000.0);
  }
  if (v->is_string()) return parse_iso8601(v->get_ref<const std::string&>());
  return std::nullopt;
}

int transcript_state(Marker marker, std::optional<TimeMs> last, WallTime now, Provider provider,
                     std::string_view snapshot_status, bool read_failed) {
  if (read_failed || !last) return 0;
  const std::int64_t age_ms = to_ms(now) - *last;
  const bool within_2h = age_ms >= 0 && age_ms <= 7200'000;
  if (marker == Marker::started && within_2h) return 1;
  if (marker == Marker::completed && age_ms >= 0 && age_ms <= 300'000) return 2;
  if (provider == Provider::workbuddy && (ci_equal(snapshot_status, "working") || ci_equal(snapshot_status, "planning")) &&
      within_2h)
    return 1;
  return 0;
}

TranscriptCacheEntry* TranscriptCache::entry_for(const std::string& key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second.get();
  if (entries_.size() >= kMaxEntries) entries_.clear();
  return entries_.emplace(key, nullptr).first->second.get();
}

TranscriptObservation TranscriptCache::observe(const std::filesystem::path& path, Provider provider, WallTime now,
                                               std::string_view snapshot_status) {
  TranscriptObservation failed;
  failed.error = std::string(kTranscriptReadFailed);
  if (path.empty()) return failed;
  const std::string key = std::string(provider_name(provider)) + ":" + path.string();
  auto it = entries_.find(key);
  const bool fresh = it == entries_.end();
  TranscriptCacheEntry scratch;
  TranscriptCacheEntry& e = fresh ? scratch : *it->second;
  const Refresh r = refresh(e, fresh, path, now, log_, [provider](TranscriptCacheEntry& en, const Json& rec) {
    apply_for(provider, en, rec);
  });
  if (r == Refresh::failed) {
    if (!fresh) {
      failed.total = std::max(e.total, e.floor_total);
      failed.daily = std::max(e.daily, e.floor_daily);
      failed.daily_new = std::max(e.daily_new, e.floor_new);
      failed.last = e.last;
      failed.marker = e.marker;
    }
    return failed;
  }
  TranscriptObservation o = observation_of(e, provider, now, snapshot_status);
  if (fresh) {
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.emplace(key, std::make_unique<TranscriptCacheEntry>(std::move(scratch)));
  }
  return o;
}

TranscriptObservation TranscriptCache::observe_claude_session(const std::filesystem::path& path, WallTime now) {
  TranscriptObservation o = observe(path, Provider::claude, now);
  const auto it = entries_.find("claude:" + path.string());
  if (it == entries_.end()) return o;
  TranscriptCacheEntry& main = *it->second;
  const std::filesystem::path folder = path.parent_path() / path.stem() / "subagents";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return o;
  std::vector<std::filesystem::path> files;
  for (const auto& de : std::filesystem::directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied, ec)) {
    if (de.path().extension() == ".jsonl" && de.is_regular_file(ec)) files.push_back(de.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto& slot = main.subagents[file.string()];
    const bool fresh = !slot;
    if (fresh) slot = std::make_unique<TranscriptCacheEntry>();
    TranscriptCacheEntry& sub = *slot;
    const auto* seen = &main.message_ids;
    const Refresh r = refresh(sub, fresh, file, now, log_, [seen](TranscriptCacheEntry& en, const Json& rec) {
      count_claude_tokens(en, rec, record_time(rec), seen);
    });
    if (r == Refresh::failed && fresh) {
      main.subagents.erase(file.string());
      continue;
    }
    o.total += std::max(sub.total, sub.floor_total);
    o.daily += std::max(sub.daily, sub.floor_daily);
  }
  return o;
}

bool is_codex_desktop_session(const std::filesystem::path& rollout) {
  const auto src = open_byte_source(rollout, 0);
  if (!src) return false;
  // The first line is the session's meta; it can be long (it holds the base instructions).
  std::string line;
  char buf[65536];
  bool done = false;
  while (!done && line.size() < (8u << 20)) {
    const size_t n = src->read(buf, sizeof buf);
    if (n == 0) break;
    std::string_view chunk(buf, n);
    const size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) chunk = chunk.substr(0, lf), done = true;
    line.append(chunk);
  }
  std::string_view v = line;
  if (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
  const Json rec = Json::parse(v, nullptr, false);
  if (!rec.is_object() || !type_is(rec, "session_meta")) return false;
  const Json& payload = member(rec, "payload");
  return payload.is_object() && ci_text(payload, "originator") == "Codex Desktop";
}

}  // namespace dv::monitor
