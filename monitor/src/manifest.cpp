/*
 * Builds the record of the monitor's processes, stores it as JSON, reads it back and decides
 * whether a recorded entry still stands for a given running process. make_entry and make_manifest
 * fill the structures, write_manifest turns them into JSON through entry_json, and read_manifest
 * restores them through entry_from. A start time is kept twice, as UTC text and as ticks of 100
 * ns; process_matches prefers the ticks and parses the text only when they are absent. Both forms
 * must therefore describe the same instant.
 */
#include "manifest.hpp"

#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "core/files.hpp"
#include "core/json.hpp"
#include "text_file.hpp"

namespace dv::monitor {
namespace {

using std::chrono::duration_cast;
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Ticks count from 0001-01-01, and 1970-01-01 lies 719,162 days later: 719,162 * 86,400 s *
// 10,000,000 gives this number.
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000LL;
constexpr std::int64_t kIdentityWindowTicks = 20'000'000;  // 2 s

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // The year is taken to begin in March, so that a leap day comes last; January and February
  // belong to the year before.
  y -= m <= 2;
  // Division truncates towards zero, so the 399 makes a negative year round down to its 400-year
  // era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. Adding -3 to an unsigned month wraps round to the right result: March
  // becomes 0, January 10.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135,080; 4 * 146,097 + 135,080 -
  // 719,468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly `count` digits and leaves i behind them. On failure i and out are left half
// advanced, so a caller must give up at once. The counts used here, 2 and 4, cannot overflow an
// int.
bool take_digits(const std::string& s, size_t& i, size_t count, int& out) {
  out = 0;
  for (size_t k = 0; k < count; ++k, ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// A missing start time is written as null rather than left out; entry_from accepts only a string
// or an integer there, so null comes back as absent.
Json entry_json(const ManifestEntry& e) {
  return Json{{"role", e.role},
              {"name", e.name},
              {"pid", e.pid},
              {"startTime", e.start_time ? Json(*e.start_time) : Json(nullptr)},
              {"startTimeTicks", e.start_time_ticks ? Json(*e.start_time_ticks) : Json(nullptr)}};
}

std::string text_or_empty(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a value that is not an object is refused. A missing field or one of the wrong type leaves
// text empty and the other members at their defaults, so one bad field does not lose the entry.
std::optional<ManifestEntry> entry_from(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  ManifestEntry e;
  e.role = text_or_empty(j, "role");
  e.name = text_or_empty(j, "name");
  if (const auto it = j.find("pid"); it != j.end() && it->is_number_integer()) e.pid = it->get<std::int64_t>();
  if (const auto it = j.find("startTime"); it != j.end() && it->is_string()) e.start_time = it->get<std::string>();
  if (const auto it = j.find("startTimeTicks"); it != j.end() && it->is_number_integer())
    e.start_time_ticks = it->get<std::int64_t>();
  return e;
}

}  // namespace

std::int64_t to_ticks(WallTime t) { return duration_cast<Ticks>(t.time_since_epoch()).count() + kUnixEpochTicks; }

std::string to_utc_text(WallTime t) {
  const std::int64_t unix_ticks = duration_cast<Ticks>(t.time_since_epoch()).count();
  std::int64_t secs = unix_ticks / 10'000'000;
  std::int64_t frac = unix_ticks % 10'000'000;
  // The remainder takes the sign of the dividend, so times before 1970 need a borrow: -1 tick
  // gives secs 0 and frac -1, which becomes secs -1 and frac 9,999,999, or 23:59:59.9999999 on the
  // day before.
  if (frac < 0) {
    frac += 10'000'000;
    --secs;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[96];
  // Seven fraction digits are exactly one tick, so for four-digit years parse_utc_ticks gets back
  // the value that to_ticks gives.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
}

std::optional<std::int64_t> parse_utc_ticks(const std::string& s) {
  size_t i = 0;
  int y, mo, d, h, mi, se;
  // The order inside the condition matters: each length test stands before the s[i] it guards, and
  // i++ steps over a separator as it is compared.
  if (!take_digits(s, i, 4, y) || i >= s.size() || s[i++] != '-' || !take_digits(s, i, 2, mo) || i >= s.size() ||
      s[i++] != '-' || !take_digits(s, i, 2, d) || i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) {
    return std::nullopt;
  }
  ++i;
  if (!take_digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !take_digits(s, i, 2, mi) || i >= s.size() ||
      s[i++] != ':' || !take_digits(s, i, 2, se)) {
    return std::nullopt;
  }
  // take_digits yields no negative numbers, so only month and day need a lower bound. A leap
  // second written as 60 is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  std::int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int n = 0;
    // The first fraction digit is worth 1,000,000 ticks, so ".25" gives 2,000,000 + 500,000.
    // Digits after the seventh are read past but add nothing; a point without digits is an error.
    std::int64_t scale = 1'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (n < 7) frac += (s[i] - '0') * scale, scale /= 10;
      ++i, ++n;
    }
    if (n == 0) return std::nullopt;
  }
  std::int64_t offset_minutes = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int sign = s[i++] == '-' ? -1 : 1;
    int oh, om;
    if (!take_digits(s, i, 2, oh) || i >= s.size() || s[i++] != ':' || !take_digits(s, i, 2, om)) return std::nullopt;
    // The sign covers hours and minutes alike. The offset is subtracted below: 12:00+02:00 gives
    // 120 minutes and so 10:00 UTC.
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;  // a time without a zone is no instant
  }
  if (i != s.size()) return std::nullopt;
  const std::int64_t secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                            h * 3600 + mi * 60 + se - offset_minutes * 60;
  return secs * 10'000'000 + frac + kUnixEpochTicks;
}

// Without a start time both time fields stay empty, and process_matches will then reject the entry
// whatever its pid.
ManifestEntry make_entry(std::string role, std::string name, std::int64_t pid, std::optional<WallTime> start) {
  ManifestEntry e{std::move(role), std::move(name), pid, std::nullopt, std::nullopt};
  if (start) {
    e.start_time = to_utc_text(*start);
    e.start_time_ticks = to_ticks(*start);
  }
  return e;
}

MonitorManifest make_manifest(const MonitorPaths& paths, std::string instance_id, std::optional<ManifestEntry> supervisor,
                              std::vector<ManifestEntry> children, WallTime now) {
  return MonitorManifest{1, std::move(instance_id), paths.root.string(), to_utc_text(now), std::move(supervisor),
                         std::move(children)};
}

std::string new_instance_id() {
  std::random_device rd;
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(rd());
  // These two bytes carry the version and variant bits of a random UUID: the third group begins
  // with 4, the fourth with 8, 9, a or b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// A pid can be reused after its process ends, so it is not enough alone; the start times must
// agree too. If either one is unknown or unreadable the answer is no.
bool process_matches(const ManifestEntry& entry, const ProcessInfo& process) {
  if (entry.pid != process.pid) return false;
  std::optional<std::int64_t> instant = entry.start_time_ticks;
  if (!instant && entry.start_time) instant = parse_utc_ticks(*entry.start_time);
  if (!instant || !process.start_time) return false;
  const std::int64_t diff = to_ticks(*process.start_time) - *instant;
  // The limit is inclusive in both directions: 1.5 s apart is 15,000,000 ticks and matches,
  // 20,000,001 ticks does not.
  return diff <= kIdentityWindowTicks && diff >= -kIdentityWindowTicks;
}

// No text or blank text means no manifest, while text that is not a JSON object throws
// LifecycleError, so callers can tell the two apart.
std::optional<MonitorManifest> read_manifest(const MonitorPaths& paths) {
  const auto text = read_text_file(paths.manifest());
  if (!text || trim(*text).empty()) return std::nullopt;
  Json j;
  try {
    j = Json::parse(*text);
  } catch (const Json::exception& e) {
    throw LifecycleError(std::string("monitor manifest is invalid: ") + e.what());
  }
  if (!j.is_object()) throw LifecycleError("monitor manifest is invalid: not a JSON object");
  MonitorManifest m;
  if (const auto it = j.find("version"); it != j.end() && it->is_number_integer()) m.version = it->get<int>();
  m.instance_id = text_or_empty(j, "instanceId");
  m.root = text_or_empty(j, "root");
  m.started_at = text_or_empty(j, "startedAt");
  // A null supervisor, as write_manifest stores it when there is none, is no object, so entry_from
  // gives nullopt.
  if (const auto it = j.find("supervisor"); it != j.end()) m.supervisor = entry_from(*it);
  if (const auto it = j.find("children"); it != j.end() && it->is_array()) {
    for (const auto& c : *it)
      if (auto e = entry_from(c)) m.children.push_back(std::move(*e));
  }
  return m;
}

void write_manifest(const MonitorPaths& paths, const MonitorManifest& m) {
  Json children = Json::array();
  for (const auto& c : m.children) children.push_back(entry_json(c));
  const Json j{{"version", m.version},
               {"instanceId", m.instance_id},
               {"root", m.root},
               {"startedAt", m.started_at},
               {"supervisor", m.supervisor ? entry_json(*m.supervisor) : Json(nullptr)},
               {"children", children}};
  dv::write_file_atomic(paths.manifest(), j.dump(2) + "\n");
}

void remove_manifest(const MonitorPaths& paths) {
  std::error_code ec;
  // The error_code overload reports failure without throwing, and a file already gone is no error;
  // the result is ignored.
  std::filesystem::remove(paths.manifest(), ec);
}

}  // namespace dv::monitor
