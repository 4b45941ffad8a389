/*
 * Chooses a Node.js release from a version index, names its Linux archive and finds that archive's
 * checksum in a list. The version from choose_lts_version has passed is_release_version, so it can
 * go into node_archive_name, whose result is the kind of name find_checksum_entry looks for.
 */
#include "cli_setup/node_release.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "commands/command_failure.hpp"
#include "core/json_input.hpp"

namespace dv::cli_setup {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The parts are views into `line` and must not outlive its text. Runs of blanks give no empty
// parts.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

bool is_release_version(std::string_view version) {
  // The shortest form, "v1.2.3", has six characters.
  if (version.size() < 6 || version.size() > 32 || version.front() != 'v') return false;
  int numbers = 0;
  std::size_t digits = 0;
  for (const char c : version.substr(1)) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0) {
      // Counts the numbers closed by a dot; the last has none and is checked at the end.
      // "v22.11.0" ends with two closed numbers and one digit; "v1.22." ends with no digit and
      // fails.
      ++numbers;
      digits = 0;
    } else {
      return false;
    }
  }
  return numbers == 2 && digits > 0;
}

std::string choose_lts_version(std::string_view index_json) {
  std::string error;
  const InputJson index = parse_input_json(index_json, &error);
  if (index.is_discarded()) throw CommandFailure("解析 Node 版本列表失败：" + error);
  const std::string none = "没有解析到 Node LTS 版本";
  if (!index.is_array()) throw CommandFailure(none);
  // The first long-term-support release decides; later ones are not tried.
  const auto release = std::find_if(index.begin(), index.end(), [](const InputJson& r) {
    // Releases without long-term support have false here instead of a name. The contains test must
    // come first, because reading a missing key of a const object is undefined.
    return r.is_object() && r.contains("lts") && r["lts"].is_string();
  });
  if (release == index.end() || !release->contains("version") || !(*release)["version"].is_string())
    throw CommandFailure(none);
  const auto& version = (*release)["version"].get_ref<const std::string&>();
  // The version becomes part of folder and file names, so anything but digits and dots after the
  // "v" is stopped here.
  if (!is_release_version(version))
    throw CommandFailure(std::string("Node 版本列表里的版本号不是 vX.Y.Z 的形式，已中止安装"));
  return version;
}

std::optional<std::string> find_checksum_entry(std::string_view checksums, std::string_view archive_name) {
  while (!checksums.empty()) {
    const auto end = checksums.find('\n');
    const auto line = checksums.substr(0, end);
    // A last line without a newline uses up the rest, which ends the loop.
    checksums.remove_prefix(end == std::string_view::npos ? checksums.size() : end + 1);
    const auto parts = fields(line);
    // The name must match in full. A carriage return at the line end counts as blank, so lists
    // with CRLF line ends match too.
    if (parts.size() < 2 || parts[1] != archive_name) continue;
    std::string digest(parts[0]);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return digest;
  }
  return std::nullopt;
}

std::string node_archive_folder(std::string_view version) { return "node-" + std::string(version) + "-linux-x64"; }

std::string node_archive_name(std::string_view version) { return node_archive_folder(version) + ".tar.xz"; }

}  // namespace dv::cli_setup
