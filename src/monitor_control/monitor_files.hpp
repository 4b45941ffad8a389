#pragma once
// The monitor folder and the files the program carries for it: install, integrity against the
// carried bytes, the "current" test that decides whether a start reinstalls first, and install.log.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace dv::embed {
struct Asset;
}

namespace dv::monitor_control {

inline constexpr std::string_view kBuiltinVersion = "builtin-1.1.5";

// A carried file. The program keeps only its packed bytes: `content` unpacks them on each call, so
// that the 2 MB monitor is in memory only while it is installed or compared.
struct BuiltinFile {
  std::string name;
  bool executable;
  const embed::Asset* packed;
  std::string content() const;  // throws when the packed bytes are damaged
};

struct MonitorIntegrity {
  bool ok = false;
  std::vector<std::string> missing;
  std::vector<std::string> modified;
};
OrderedJson to_json(const MonitorIntegrity& integrity);

// The monitor folder, recomputed on every call; none when no data folder is known, in which case
// every operation that writes or deletes refuses with kNoMonitorFolder.
std::optional<std::filesystem::path> monitor_dir();
inline constexpr std::string_view kNoMonitorFolder = "无法确定用户数据目录，已拒绝操作监控目录";

// Whether anything (a file, a folder, a link) stands at the path.
bool entry_exists(const std::filesystem::path& p);

// The carried files in install order.
std::vector<BuiltinFile> builtin_monitor_files();

std::string sha256_hex(std::string_view bytes);

// Writes every carried file, then "version.txt". Returns the error text on failure; files written
// before a failure stay, and "version.txt" is untouched so the next start reinstalls.
Expected<void> install_builtin_files();

std::vector<std::string> missing_monitor_files();
std::vector<std::string> modified_monitor_files();
bool monitor_files_current();
MonitorIntegrity check_monitor_integrity();

// Appends "[<seconds>] [<level>] <message>" to install.log; never fails.
void append_install_log(std::string_view level, std::string_view message);

}  // namespace dv::monitor_control
