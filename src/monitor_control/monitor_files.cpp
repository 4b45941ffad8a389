/*
 * Puts the carried files into the monitor folder and judges what stands there against the carried
 * bytes. Each operation asks monitor_dir for the folder anew, and without one they differ:
 * installing refuses, the missing list names everything, the modified list stays empty and the log
 * does nothing. The missing and modified lists complement each other, so both the integrity record
 * and the "current" test need the two together. Files are unpacked one at a time, when they are
 * written or compared.
 */
#include "monitor_control/monitor_files.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/bounded_read.hpp"
#include "core/embedded.hpp"
#include "core/files.hpp"
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "platform/known_folders.hpp"

namespace dv::embed::monitor_bundle {
std::span<const Asset> assets();
}

namespace dv::monitor_control {
namespace fs = std::filesystem;

namespace {

constexpr auto kExecutableMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
constexpr auto kFileMode =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// Whether the installed file holds other bytes than the built-in one. One that cannot be opened is
// not counted; one that is no regular file, or too large to be it, is (and is not read).
bool differs(const fs::path& file, std::string_view content) {
  try {
    // The carried size is the read limit: against 100 carried bytes, a file of 99 is read and
    // compares unequal, while one of 101 ends in file_too_large below.
    return read_bounded_file_or_throw(file, content.size(), Links::follow) != content;
  } catch (const std::system_error& e) {
    // A file that does not exist gives false here, so it appears in the missing list and not in
    // both.
    return e.code() == std::errc::file_too_large || e.code() == std::errc::invalid_argument;
  }
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  // Text of nothing but whitespace must leave here, as substr would throw when given npos as its
  // start.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as present. An error
  // goes to `ec` instead of being thrown.
  return fs::exists(fs::symlink_status(p, ec));
}

OrderedJson to_json(const MonitorIntegrity& integrity) {
  return OrderedJson{{"ok", integrity.ok}, {"missing", integrity.missing}, {"modified", integrity.modified}};
}

std::optional<fs::path> monitor_dir() { return platform::monitor_folder(); }

std::string BuiltinFile::content() const {
  auto bytes = embed::decompress(*packed);
  // install_builtin_files turns this exception into its error text; modified_monitor_files lets it
  // through to its caller.
  if (!bytes) throw std::runtime_error("the carried monitor files are damaged");
  return std::move(*bytes);
}

// `packed` points into the table behind assets(), so an entry must not outlive that table; the
// name is a copy.
std::vector<BuiltinFile> builtin_monitor_files() {
  std::vector<BuiltinFile> out;
  for (const auto& asset : embed::monitor_bundle::assets())
    out.push_back({std::string(asset.path), asset.path == monitor::kMonitorExecutable, &asset});
  return out;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

Expected<void> install_builtin_files() {
  const auto dir = monitor_dir();
  if (!dir) return unexpected(std::string(kNoMonitorFolder));
  // Failures of creating the folder, unpacking and writing arrive as exceptions and leave as the
  // returned text.
  try {
    fs::create_directories(*dir);
    for (const auto& file : builtin_monitor_files())
      write_file_atomic(*dir / file.name, file.content(), file.executable ? kExecutableMode : kFileMode);
    write_file_atomic(monitor::MonitorPaths{*dir}.version_file(), kBuiltinVersion, kFileMode);
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
  return {};
}

std::vector<std::string> missing_monitor_files() {
  const auto dir = monitor_dir();
  std::vector<std::string> missing;
  // The version file is checked by itself because install writes it apart from the carried list.
  // No content is read or unpacked here.
  if (!dir || !entry_exists(monitor::MonitorPaths{*dir}.version_file())) missing.emplace_back("version.txt");
  for (const auto& file : builtin_monitor_files())
    if (!dir || !entry_exists(*dir / file.name)) missing.push_back(file.name);
  return missing;
}

std::vector<std::string> modified_monitor_files() {
  std::vector<std::string> modified;
  const auto dir = monitor_dir();
  // Empty does not mean intact here: missing_monitor_files lists every file in this case, which
  // keeps the integrity result from being ok.
  if (!dir) return modified;
  for (const auto& file : builtin_monitor_files()) {
    if (differs(*dir / file.name, file.content())) modified.push_back(file.name);
  }
  return modified;
}

bool monitor_files_current() {
  const auto dir = monitor_dir();
  if (!dir) return false;
  // The cheapest test comes first: a wrong version text skips the rest, and unpacking every file
  // for comparison comes last. Trimming lets "builtin-1.1.5\n" match, and an unreadable version
  // file counts as empty text, which does not.
  return trimmed(
             read_bounded_file(monitor::MonitorPaths{*dir}.version_file(), monitor::kMostWordFileBytes, Links::follow)
                 .value_or("")) == kBuiltinVersion &&
         missing_monitor_files().empty() && modified_monitor_files().empty();
}

MonitorIntegrity check_monitor_integrity() {
  MonitorIntegrity result;
  result.missing = missing_monitor_files();
  result.modified = modified_monitor_files();
  // The version text plays no part: an old one beside intact files is ok here, yet
  // monitor_files_current answers false.
  result.ok = result.missing.empty() && result.modified.empty();
  return result;
}

void append_install_log(std::string_view level, std::string_view message) {
  const auto dir = monitor_dir();
  if (!dir) return;
  try {
    fs::create_directories(*dir);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which is logged as 0.
    const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
    append_line(monitor::MonitorPaths{*dir}.install_log(),
                "[" + std::to_string(seconds) + "] [" + std::string(level) + "] " + std::string(message));
  } catch (const std::exception&) {
    // the install log never reports its own failures
  }
}

}  // namespace dv::monitor_control
