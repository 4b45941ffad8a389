/*
 * Finds the desktop app's install by trying fixed folder names under the known roots.
 * locate_deepseek_cli passes each candidate through validate_deepseek_cli_path and keeps the first
 * that holds, and deepseek_exe_for_cli climbs back from that CLI to the executable. The remaining
 * functions give the paths of the profile manifest, the plug-in folder and the navigation
 * settings, or an error when the folder they rest on is unknown.
 */
#include "deepseek_observer/deepseek_discovery.hpp"

#include "core/text_file.hpp"
#include "monitor_contract/data_folder_files.hpp"
#include "platform/known_folders.hpp"

#include <algorithm>

namespace dv::deepseek_observer {
namespace fs = std::filesystem;

namespace {

// The install folder of a built-in CLI: five folders up (bin, cli, runtime, resources, install).
std::optional<fs::path> install_folder_of(const fs::path& cli) {
  fs::path folder = cli;
  // For example, /opt/app/resources/runtime/cli/bin/dsh.cmd climbs through bin, cli, runtime and
  // resources to /opt/app.
  for (int up = 0; up < 5; ++up) {
    // A path with too few parts runs out here; at the root, parent_path would just return the root
    // again.
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  return folder;
}

}  // namespace

std::vector<fs::path> deepseek_install_candidates(const platform::InstallRoots& roots) {
  std::vector<fs::path> folders;
  // D: is tried ahead of the program folders and turns up again in the loop below; the repeat
  // cannot change which install is found first.
  if (auto d = roots.drive('D')) folders.push_back(*d / "DeepSeek_Harness");
  if (roots.user_programs) folders.push_back(*roots.user_programs / "DeepSeek Harness");
  if (roots.system_programs) folders.push_back(*roots.system_programs / "DeepSeek Harness");
  for (char letter : {'C', 'D', 'E'})
    if (auto drive = roots.drive(letter)) folders.push_back(*drive / "DeepSeek_Harness");
  return folders;
}

std::optional<fs::path> locate_deepseek_cli(const platform::InstallRoots& roots) {
  for (const auto& folder : deepseek_install_candidates(roots)) {
    auto checked = validate_deepseek_cli_path((folder / kCliRelativePath).string());
    if (checked) return *checked;
  }
  return std::nullopt;
}

Expected<fs::path> validate_deepseek_cli_path(std::string_view path) {
  std::error_code ec;
  // canonical resolves links and fails on a path that does not exist, so the checks below judge
  // the CLI's real location.
  const auto cli = path.empty() ? fs::path() : fs::canonical(fs::path(path), ec);
  if (path.empty() || ec) return unexpected(std::string("找不到 DeepSeek 桌面版内置 dsh.cmd"));
  // Case and slash direction are levelled before comparing, which requires kCliRelativePath to
  // stay in lower case with forward slashes. The slash put before it keeps a folder such as
  // "myresources" from matching.
  std::string shape = ascii_lower(cli.string());
  std::replace(shape.begin(), shape.end(), '\\', '/');
  if (!shape.ends_with("/" + std::string(kCliRelativePath)))
    return unexpected(std::string("请选择 DeepSeek 桌面版安装目录内的 resources/runtime/cli/bin/dsh.cmd"));
  const auto install = install_folder_of(cli);
  if (!install) return unexpected(std::string("DeepSeek 安装路径无效"));
  // The folder shape alone is not enough: the app's executable must lie in the install folder.
  if (!fs::is_regular_file(*install / kExeName, ec))
    return unexpected(std::string("未找到同目录的 DeepSeek Harness.exe，请勿使用全局 CLI"));
  return cli;
}

Expected<fs::path> deepseek_exe_for_cli(const platform::InstallRoots& roots) {
  const auto cli = locate_deepseek_cli(roots);
  if (!cli) return unexpected(std::string("未找到 DeepSeek 桌面版内置 CLI"));
  const auto install = install_folder_of(*cli);
  if (!install) return unexpected(std::string("DeepSeek 安装路径无效"));
  std::error_code ec;
  auto exe = fs::canonical(*install / kExeName, ec);
  if (ec) return unexpected(std::string("未找到 DeepSeek Harness.exe"));
  return exe;
}

Expected<fs::path> deepseek_profile_manifest_path() {
  const auto home = platform::home_folder();
  if (!home) return unexpected(std::string("无法定位用户目录"));
  return *home / ".dsh" / "profiles" / "desktop" / "package.json";
}

Expected<fs::path> deepseek_integration_dir() {
  const auto files = monitor::data_folder_files();
  if (!files) return unexpected(std::string("无法定位 APPDATA"));
  return files->deepseek_integration();
}

Expected<fs::path> navigation_config_path() {
  const auto files = monitor::data_folder_files();
  if (!files) return unexpected(std::string("无法定位 APPDATA"));
  return files->deepseek_navigation_config();
}

}  // namespace dv::deepseek_observer
