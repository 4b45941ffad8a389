/*
 * Records which processes make up the running monitor and tells later whether they are still the
 * same ones. make_entry and make_manifest build the record, write_manifest stores it, and
 * read_manifest brings it back for entry_alive to compare with the system. Writing the manifest,
 * setting it aside and writing the stop marker take the ManifestLock; reading and removing do not.
 * The stop marker and the mode file together decide monitor_should_run.
 */
#include "monitor_contract/manifest.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <system_error>

#include "core/files.hpp"
#include "core/hex.hpp"
#include "core/iso_time.hpp"
#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"
#include "monitor_contract/harness_files.hpp"
#include "platform/file_lock.hpp"

namespace dv::monitor {
namespace {

// Ticks are 100 ns long, so 20,000,000 of them make 2 seconds.
constexpr std::int64_t kIdentityWindowTicks = 20'000'000;  // 2 s

// An unknown start time is written as null. entry_from takes only a string or an integer there, so
// it comes back as absent.
Json entry_json(const ManifestEntry& e) {
  return Json{{"role", e.role},
              {"name", e.name},
              {"pid", e.pid},
              {"startTime", e.start_time ? Json(*e.start_time) : Json(nullptr)},
              {"startTimeTicks", e.start_time_ticks ? Json(*e.start_time_ticks) : Json(nullptr)}};
}

std::string text_or_empty(const InputJson& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a value that is no object is rejected. A member that is missing or of the wrong type keeps
// its default.
std::optional<ManifestEntry> entry_from(const InputJson& j) {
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

ManifestEntry make_entry(std::string role, std::string name, std::int64_t pid, std::optional<WallTime> start) {
  ManifestEntry e{std::move(role), std::move(name), pid, std::nullopt, std::nullopt};
  // Both forms come from the same instant; process_matches uses the ticks and needs the text only
  // when they are absent.
  if (start) {
    e.start_time = to_utc_text(*start);
    e.start_time_ticks = to_ticks(*start);
  }
  return e;
}

MonitorManifest make_manifest(const MonitorPaths& paths, std::string instance_id,
                              std::optional<ManifestEntry> supervisor, std::vector<ManifestEntry> children,
                              WallTime now) {
  return MonitorManifest{
      1, std::move(instance_id), paths.root.string(), to_utc_text(now), std::move(supervisor), std::move(children)};
}

std::string new_instance_id() {
  std::random_device rd;
  std::array<std::uint8_t, 16> b;
  for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  // Marks a version 4 UUID: the low four bits stay and the high four become 4, so 0xAB turns into
  // 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // Sets the two top bits to the UUID variant 10 and keeps the other six, so 0xFF turns into 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out = hex_lower(b);
  // The positions count the dashes already inserted, so they must go in ascending order. The 32
  // digits become 36 characters in groups of 8-4-4-4-12.
  for (const std::size_t at : {8, 13, 18, 23}) out.insert(at, 1, '-');
  return out;
}

bool process_matches(const ManifestEntry& entry, const platform::ProcessInfo& process) {
  if (entry.pid != process.pid) return false;
  std::optional<std::int64_t> instant = entry.start_time_ticks;
  if (!instant && entry.start_time) instant = parse_utc_ticks(*entry.start_time);
  // Without a start time on both sides the identity cannot be shown, and the answer is no, even
  // though the pids are equal.
  if (!instant || !process.start_time) return false;
  const std::int64_t diff = to_ticks(*process.start_time) - *instant;
  return diff <= kIdentityWindowTicks && diff >= -kIdentityWindowTicks;
}

bool entry_alive(const ManifestEntry& entry) {
  // The pid and name are the entry's own, so in effect the start time decides. A pid that does not
  // fit an int changes in the cast and fails the pid comparison.
  return process_matches(
      entry, {static_cast<int>(entry.pid), entry.name, platform::process_start_time(static_cast<int>(entry.pid))});
}

std::optional<MonitorManifest> parse_manifest(std::string_view text) {
  // Blank text counts as no manifest, while text that is not a JSON object throws LifecycleError.
  // Callers can thus tell an absent record from a damaged one.
  if (trim(text).empty()) return std::nullopt;
  std::string error;
  const InputJson j = parse_input_json(text, &error);
  if (j.is_discarded()) throw LifecycleError("monitor manifest is invalid: " + error);
  if (!j.is_object()) throw LifecycleError("monitor manifest is invalid: not a JSON object");
  MonitorManifest m;
  if (const auto it = j.find("version"); it != j.end() && it->is_number_integer()) m.version = it->get<int>();
  m.instance_id = text_or_empty(j, "instanceId");
  m.root = text_or_empty(j, "root");
  m.started_at = text_or_empty(j, "startedAt");
  // A null supervisor is no object, so entry_from leaves it unset.
  if (const auto it = j.find("supervisor"); it != j.end()) m.supervisor = entry_from(*it);
  if (const auto it = j.find("children"); it != j.end() && it->is_array()) {
    for (const auto& c : *it)
      if (auto e = entry_from(c)) m.children.push_back(std::move(*e));
  }
  return m;
}

std::optional<MonitorManifest> read_manifest(const MonitorPaths& paths) {
  const auto text = read_text_file(paths.manifest(), kMostControlFileBytes);
  return text ? parse_manifest(*text) : std::nullopt;
}

bool set_aside_manifest(const MonitorPaths& paths, std::string_view text) {
  const ManifestLock held(paths);
  // Read again under the lock: if the file has changed or gone since the caller read this text, it
  // is left alone. A manifest newly written by another process is therefore not moved away.
  if (read_text_file(paths.manifest(), kMostControlFileBytes) != text) return false;
  std::error_code ec;
  std::filesystem::rename(paths.manifest(), paths.corrupt_manifest(), ec);
  return !ec;
}

// Waits for the lock: with `create` the file is always opened, or the open throws.
ManifestLock::ManifestLock(const MonitorPaths& paths)
    : file_(*platform::LockedFile::open(paths.manifest_lock(), true)) {}

void write_manifest(const MonitorPaths& paths, const MonitorManifest& m) {
  // The launcher and a starting supervisor may both write it: one writer at a time, or one's rename
  // finds the temporary file already moved by the other.
  const ManifestLock held(paths);
  write_manifest(paths, m, held);
}

// The unnamed argument is proof that the caller holds the lock. This form lets a caller do other
// steps and the write under one hold.
void write_manifest(const MonitorPaths& paths, const MonitorManifest& m, const ManifestLock&) {
  Json children = Json::array();
  for (const auto& c : m.children) children.push_back(entry_json(c));
  const Json j{{"version", m.version},
               {"instanceId", m.instance_id},
               {"root", m.root},
               {"startedAt", m.started_at},
               {"supervisor", m.supervisor ? entry_json(*m.supervisor) : Json(nullptr)},
               {"children", children}};
  write_file_atomic(paths.manifest(), j.dump(2) + "\n");
}

void remove_manifest(const MonitorPaths& paths) {
  std::error_code ec;
  // A missing file is no error, and a failed removal is not reported.
  std::filesystem::remove(paths.manifest(), ec);
}

void write_stop_marker(const MonitorPaths& paths) {
  const ManifestLock held(paths);
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as a marker. An existing
  // marker is left untouched.
  if (std::filesystem::exists(std::filesystem::symlink_status(paths.stop_marker(), ec))) return;
  // The file is empty because its presence alone carries the message.
  write_file_atomic(paths.stop_marker(), "");
}

void remove_stop_marker(const MonitorPaths& paths) {
  std::error_code ec;
  std::filesystem::remove(paths.stop_marker(), ec);
}

bool monitor_should_run(const MonitorPaths& paths) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(paths.stop_marker(), ec))) return false;
  // Reached only without a marker, which outranks the mode. A missing mode file gives "", which is
  // not "off", so the monitor should run.
  return monitor_mode(paths) != "off";
}

}  // namespace dv::monitor
