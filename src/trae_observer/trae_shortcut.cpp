#include "trae_observer/trae_shortcut.hpp"

#include "core/os_error.hpp"
#include "platform/desktop_link.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_arguments.hpp"
#include "trae_observer/trae_exe.hpp"

namespace dv::trae_observer {
namespace fs = std::filesystem;

namespace {

// Every failure of the link step itself reads the same to the user.
const std::string kLinkStepFailed = "无法操作桌面快捷方式：请检查桌面权限，或是否已有同名的其他快捷方式";

platform::LinkCommand launcher_command(const std::string& program) {
  return {fs::path(program), {std::string(kLauncherArgument)}};
}

}  // namespace

std::optional<fs::path> trae_link_path() {
  const auto desktop = platform::desktop_folder();
  if (!desktop) return std::nullopt;
  return platform::desktop_link_path(*desktop, kTraeLinkName);
}

std::variant<fs::path, std::string> create_trae_link(const std::string& target, const std::string& expected,
                                                     const std::string& icon) {
  const auto link = trae_link_path();
  if (!link) return kLinkStepFailed;
  platform::DesktopLink entry;
  entry.command = launcher_command(target);
  entry.working_folder = fs::path(target).parent_path();
  entry.icon = icon;
  entry.name = std::string(kTraeLinkName);
  entry.description = "通过 Dorvalink 启动 TRAE 监控版";
  if (!platform::write_own_desktop_link(*link, entry, {launcher_command(expected), launcher_command(target)}))
    return kLinkStepFailed;
  std::error_code ec;
  if (!fs::is_regular_file(*link, ec)) return std::string("未找到新建的桌面快捷方式");
  return *link;
}

Expected<void> remove_trae_link(const std::string& expected, const std::string& recorded_path) {
  const auto link = trae_link_path();
  if (!link) return unexpected(kLinkStepFailed);
  if (recorded_path != link->string()) return {};  // the desktop moved: nothing of ours there
  if (!platform::delete_own_desktop_link(*link, launcher_command(expected))) return unexpected(kLinkStepFailed);
  return {};
}

Expected<void> remove_trae_shortcut(ObserverConfig& config) {
  if (config.shortcut_path && config.shortcut_target)
    if (auto removed = remove_trae_link(*config.shortcut_target, *config.shortcut_path); !removed) return removed;
  config.shortcut_path.reset();
  config.shortcut_target.reset();
  return {};
}

std::variant<TraeObserverStatus, std::string> trae_create_shortcut_body(const TraeHost& host) {
  auto config = load_observer_config();
  if (!config) return std::string("请先启用 TRAE 观察器");
  const auto self = platform::own_executable();
  if (!self) return "无法定位 Dorvalink 主程序：" + os_error_text(ENOENT);
  const std::string program = self->string();
  auto created = create_trae_link(program, config->shortcut_target.value_or(program), config->exe_path);
  if (const auto* failure = std::get_if<std::string>(&created)) return *failure;
  config->shortcut_path = std::get<fs::path>(created).string();
  config->shortcut_target = program;
  if (auto saved = save_observer_config(*config); !saved) return std::move(saved).error();
  return trae_observer_status_task(host);
}

std::variant<TraeObserverStatus, std::string> trae_remove_shortcut_body(const TraeHost& host) {
  auto config = load_observer_config();
  if (!config) return std::string("未安装 TRAE 观察器");
  if (auto removed = remove_trae_shortcut(*config); !removed) return std::move(removed).error();
  if (auto saved = save_observer_config(*config); !saved) return std::move(saved).error();
  return trae_observer_status_task(host);
}

std::variant<TraeObserverStatus, std::string> trae_uninstall_body(const TraeHost& host) {
  const auto running = is_trae_running(host.processes);
  if (const auto* failure = std::get_if<std::string>(&running)) return *failure;
  if (std::get<bool>(running)) return std::string("请先完全退出 TRAE（包括托盘），再停用观察器并关闭调试端口");
  const auto path = trae_observer_config_path();
  if (const auto* failure = std::get_if<std::string>(&path)) return *failure;
  if (auto config = load_observer_config())
    if (auto removed = remove_trae_shortcut(*config); !removed) return std::move(removed).error();
  const auto& file = std::get<fs::path>(path);
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) {
    fs::remove(file, ec);
    if (ec) return "停用观察器失败：" + os_error_text(ec);
  }
  return trae_observer_status_task(host);
}

}  // namespace dv::trae_observer
