/*
 * Builds the JSON of the live status and keeps the harness history file, an object with one member
 * per day. HarnessHistoryFile::update() first calls load(), which rereads the file only when its
 * stamp differs from known_, then puts today's totals into days_ and hands the whole new text to
 * paced_. days_ holds each day's value as raw JSON text, so days other than today are written back
 * as they were read.
 */
#include "service/live_files.hpp"

#include <system_error>

#include <simdjson.h>

#include <algorithm>

#include "core/bounded_read.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"
#include "transcripts/record_fields.hpp"

namespace dv::monitor {

OrderedJson live_status_json(const LiveStatus& l) {
  OrderedJson sources = OrderedJson::object();
  // A source that has not reported still gets its key, with the values of a default SourceHealth.
  for (const char* id : {"claude", "trae", "zcode", "deepseek"}) {
    const auto it = l.sources.find(id);
    const SourceHealth h = it == l.sources.end() ? SourceHealth{} : it->second;
    sources[id] = {{"ok", h.ok}, {"error", h.error}};
  }
  OrderedJson tokens = OrderedJson::object(), tokens_new = OrderedJson::object();
  std::int64_t total = 0;
  // l.tokens is indexed in the order of kHarnesses. Only the first harness has a count of new
  // tokens; the others show 0.
  for (size_t i = 0; i < kHarnesses.size(); ++i) {
    tokens[std::string(kHarnesses[i].id)] = l.tokens[i];
    tokens_new[std::string(kHarnesses[i].id)] = i == 0 ? l.codex_new : 0;
    total += l.tokens[i];
  }
  // A harness without a label is shown by its id.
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

namespace {

bool same_contents(const platform::FileStamp& a, const platform::FileStamp& b) {
  return a.same_file(b) && a.size == b.size && a.write_ns == b.write_ns;
}

}  // namespace

// The on-demand parser checks only what it walks over, so the full parse comes first. Repeated
// names are kept as separate members, and update() changes the first that matches.
std::optional<std::vector<std::pair<std::string, std::string>>> object_members(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!parse_input_json(text).is_object()) return std::nullopt;  // the whole file is JSON, not too deep
  simdjson::ondemand::parser parser;
  // simdjson may read past the end of its input, so it needs this padded copy, which has to live
  // as long as the views taken from it.
  const simdjson::padded_string padded(text);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object object;
  if (parser.iterate(padded).get(doc) || doc.get_object().get(object)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (auto field : object) {
    std::string_view key, raw;
    simdjson::ondemand::value value;
    if (field.unescaped_key().get(key) || field.value().get(value) || value_json_text(value).get(raw))
      return std::nullopt;
    // update() compares the raw text with a fresh dump(), and trailing whitespace would make equal
    // values look different.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' || raw.back() == '\n'))
      raw.remove_suffix(1);
    out.emplace_back(std::string(key), std::string(raw));
  }
  return out;
}

// Returns false only when an unreadable file cannot be renamed; update() then gives up, leaving
// that file in place. Without a stamp the history starts empty.
bool HarnessHistoryFile::load(std::int64_t now_epoch) {
  const auto stamp = platform::file_stamp(file_);
  if (!stamp) {
    days_.clear();
    known_.reset();
    paced_.forget();
    return true;
  }
  if (known_ && same_contents(*known_, *stamp)) return true;
  const auto text = read_bounded_file(file_, kMaxBytes);
  auto members = text ? object_members(*text) : std::nullopt;
  if (!members) {
    // With now_epoch 100 the name gains ".corrupt-100".
    const auto aside = file_.string() + ".corrupt-" + std::to_string(now_epoch);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) return false;  // never replace it while it cannot be set aside
    log_.write("harness_history.json unreadable, kept as " + std::filesystem::path(aside).filename().string());
    days_.clear();
    known_.reset();
    paced_.forget();
    return true;
  }
  days_ = std::move(*members);
  // The stamp was taken before the read, so a change made in between shows up as a difference on
  // the next call and the file is read again.
  known_ = stamp;
  return true;
}

void HarnessHistoryFile::update(const std::string& today, const HarnessTokens& tokens, std::int64_t now_epoch) {
  if (!load(now_epoch)) return;
  OrderedJson entry = OrderedJson::object();
  std::int64_t total = 0;
  for (auto t : tokens) total += t;
  entry["total"] = total;
  // The order of members must stay fixed, because the entry is compared as text with the one in
  // days_.
  for (size_t i = 0; i < kHarnesses.size(); ++i) entry[std::string(kHarnesses[i].id)] = tokens[i];
  std::string value = entry.dump();
  auto day = std::find_if(days_.begin(), days_.end(), [&](const auto& d) { return d.first == today; });
  // Nothing changed and nothing waits: the file is not touched.
  if (day != days_.end() && day->second == value && known_ && !paced_.pending()) return;
  // A new day goes to the end and a known one keeps its place, so the order of days in the file is
  // stable.
  if (day == days_.end())
    days_.emplace_back(today, std::move(value));
  else
    day->second = std::move(value);
  std::string text = "{";
  for (const auto& [name, raw] : days_) {
    if (text.size() > 1) text += ',';
    // Only the name is encoded again; "replace" keeps invalid UTF-8 in it from throwing.
    text += OrderedJson(name).dump(-1, ' ', false, OrderedJson::error_handler_t::replace) + ":" + raw;
  }
  text += "}";
  // Yesterday's last tokens go out with the new day's first, at once.
  const bool new_day = !today_.empty() && today_ != today;
  // Set after the comparison above. It is empty on the first call, which therefore does not count
  // as a new day.
  today_ = today;
  // Taking the new stamp keeps load() from reading back our own write. If write() returns false,
  // known_ stays as it was, so while the file is unchanged load() leaves the newer days_ in
  // memory.
  if (paced_.write(std::move(text), new_day)) known_ = platform::file_stamp(file_);
}

}  // namespace dv::monitor
