/*
 * Decides which file counts as the observed program and where to look for it. find_trae_exe()
 * prefers the saved settings and tries the usual install folders only when none load; either way
 * the path goes through validate_trae_exe().
 */
#include "trae_observer/trae_exe.hpp"

#include "core/text_file.hpp"
#include "trae_observer/observer_config.hpp"

namespace dv::trae_observer {
namespace fs = std::filesystem;

Expected<fs::path> validate_trae_exe(std::string_view path) {
  std::error_code ec;
  // An empty path never reaches canonical(), so `ec` stays clear and the next line tests for it
  // separately.
  const auto resolved = path.empty() ? fs::path() : fs::canonical(fs::path(path), ec);
  if (path.empty() || ec) return unexpected(std::string("找不到 TRAE 主程序，请选择 Trae CN.exe"));
  // The name is compared after links are resolved: a link with the right name to a differently
  // named file is refused.
  if (!fs::is_regular_file(resolved, ec) || !iequals(resolved.filename().string(), kTraeExeName))
    return unexpected(std::string("仅支持合并后的 TRAE 桌面版（Trae CN.exe）"));
  return resolved;
}

// The order is the order of preference, as the search stops at the first valid match; roots that
// are not known are left out.
std::vector<fs::path> trae_candidate_folders(const platform::InstallRoots& roots) {
  std::vector<fs::path> folders;
  auto add = [&](const std::optional<fs::path>& root) {
    if (root) folders.push_back(*root / "Trae CN");
  };
  add(roots.drive('D'));
  add(roots.user_programs);
  add(roots.system_programs);
  add(roots.drive('C'));
  add(roots.drive('E'));
  return folders;
}

std::optional<fs::path> find_trae_exe(const platform::InstallRoots& roots) {
  if (const auto config = load_observer_config()) {
    auto checked = validate_trae_exe(config->exe_path);
    if (checked) return *checked;
    // Loading has already validated this path, so this is reached only if the file changed in
    // between; the folders are not searched then.
    return std::nullopt;
  }
  for (const auto& folder : trae_candidate_folders(roots)) {
    auto checked = validate_trae_exe((folder / kTraeExeName).string());
    if (checked) return *checked;
  }
  return std::nullopt;
}

Expected<bool> is_trae_running(const platform::ProcessLister& processes) {
  try {
    return platform::program_running(processes, kTraeExeName);
  } catch (const std::exception&) {
    return unexpected(std::string("无法检查 TRAE 是否仍在运行"));
  }
}

}  // namespace dv::trae_observer
