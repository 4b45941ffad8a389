/*
 * Builds the JSON for the current state and keeps the per-day token history. The first function
 * only converts and touches no disk; the second reads the whole history, replaces one day and
 * writes everything back. Both walk kHarnesses by index, so token arrays must keep that order.
 */
#include "live_files.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/text_file.hpp"

namespace dv::monitor {

OrderedJson live_status_json(const LiveStatus& l) {
  OrderedJson sources = OrderedJson::object();
  for (const char* id : {"claude", "trae", "zcode", "deepseek"}) {
    const auto it = l.sources.find(id);
    // A source with no entry is written with default health, so all four members are present in
    // the output.
    const SourceHealth h = it == l.sources.end() ? SourceHealth{} : it->second;
    sources[id] = {{"ok", h.ok}, {"error", h.error}};
  }
  OrderedJson tokens = OrderedJson::object(), tokens_new = OrderedJson::object();
  std::int64_t total = 0;
  for (size_t i = 0; i < kHarnesses.size(); ++i) {
    tokens[std::string(kHarnesses[i].id)] = l.tokens[i];
    // Only index 0 receives codex_new, so codex must stay first in kHarnesses.
    tokens_new[std::string(kHarnesses[i].id)] = i == 0 ? l.codex_new : 0;
    total += l.tokens[i];
  }
  const auto label = harness_label(l.harness);
  return OrderedJson{{"sources", sources},
                     {"mode", l.mode},
                     {"harness", l.harness},
                     {"harness_label", label ? std::string(*label) : l.harness},
                     {"layer", l.layer},
                     {"mapped", l.mapped},
                     {"states", l.states},
                     {"win", l.win},
                     {"tasks", l.tasks},
                     {"tokens_today", tokens},
                     {"tokens_today_new", tokens_new},
                     {"tokens_today_total", total},
                     {"banner", l.banner},
                     {"pending_harness", OrderedJson::array()},
                     {"updated", l.updated}};
}

void update_harness_history(const std::filesystem::path& file, const std::string& today, const HarnessTokens& tokens,
                            std::int64_t now_epoch, const MonitorLog& log) {
  OrderedJson history = OrderedJson::object();
  if (const auto text = read_text_file(file)) {
    try {
      history = OrderedJson::parse(*text);
    } catch (const OrderedJson::exception&) {
      // Null is not an object, so broken text takes the same path below as valid JSON of another
      // kind, such as [].
      history = nullptr;
    }
    if (!history.is_object()) {
      const auto aside = file.string() + ".corrupt-" + std::to_string(now_epoch);
      std::error_code ec;
      std::filesystem::rename(file, aside, ec);
      if (ec) return;  // never replace it while it cannot be set aside
      log.write("harness_history.json unreadable, kept as " + std::filesystem::path(aside).filename().string());
      history = OrderedJson::object();
    }
  }
  OrderedJson entry = OrderedJson::object();
  std::int64_t total = 0;
  for (auto t : tokens) total += t;
  entry["total"] = total;
  for (size_t i = 0; i < kHarnesses.size(); ++i) entry[std::string(kHarnesses[i].id)] = tokens[i];
  // Replaces the day instead of adding to it, because the tokens are already day totals. A pass
  // with 10 and 5 followed by one with 12 and 5 leaves a total of 17.
  history[today] = entry;
  write_file_atomic(file, history.dump());
}

}  // namespace dv::monitor
