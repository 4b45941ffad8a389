/*
 * Creates and deletes the desktop link and keeps the two shortcut fields of the saved settings in
 * step with it. The create and remove commands load the settings, change the link, save, and reply
 * with a fresh status. The link step comes before the save, so when it fails the saved record
 * stays as it was. Uninstalling removes the link first and the settings file last, because that
 * file holds what is needed to recognise the link.
 */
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

// Writing a link and recognising an earlier one both build the command here, so the two agree on
// the argument.
platform::LinkCommand launcher_command(const std::string& program) {
  return {fs::path(program), {std::string(kLauncherArgument)}};
}

}  // namespace

std::optional<fs::path> trae_link_path() {
  const auto desktop = platform::desktop_folder();
  if (!desktop) return std::nullopt;
  return platform::desktop_link_path(*desktop, kTraeLinkName);
}

Expected<fs::path> create_trae_link(const std::string& target, const std::string& expected, const std::string& icon) {
  const auto link = trae_link_path();
  if (!link) return unexpected(std::string(kLinkStepFailed));
  platform::DesktopLink entry;
  entry.command = launcher_command(target);
  entry.working_folder = fs::path(target).parent_path();
  entry.icon = icon;
  entry.name = std::string(kTraeLinkName);
  entry.description = "通过 Dorvalink 启动 TRAE 监控版";
  // Two commands count as our own. If the program moved from /a/app to /b/app, `expected` matches
  // the recorded link to /a/app, while `target` matches one that already starts /b/app, such as a
  // link whose record could not be saved.
  if (!platform::write_own_desktop_link(*link, entry, {launcher_command(expected), launcher_command(target)}))
    return unexpected(std::string(kLinkStepFailed));
  std::error_code ec;
  if (!fs::is_regular_file(*link, ec)) return unexpected(std::string("未找到新建的桌面快捷方式"));
  return *link;
}

// A path mismatch is a success, so the caller goes on to clear its record; a missing desktop
// folder is a failure and keeps it.
Expected<void> remove_trae_link(const std::string& expected, const std::string& recorded_path) {
  const auto link = trae_link_path();
  if (!link) return unexpected(kLinkStepFailed);
  if (recorded_path != link->string()) return {};  // the desktop moved: nothing of ours there
  if (!platform::delete_own_desktop_link(*link, launcher_command(expected))) return unexpected(kLinkStepFailed);
  return {};
}

// Changes only the record in memory, so the caller must save it. On failure both fields stay set
// and a retry can still find the link.
Expected<void> remove_trae_shortcut(ObserverConfig& config) {
  if (config.shortcut_path && config.shortcut_target)
    if (auto removed = remove_trae_link(*config.shortcut_target, *config.shortcut_path); !removed) return removed;
  config.shortcut_path.reset();
  config.shortcut_target.reset();
  return {};
}

Expected<TraeObserverStatus> trae_create_shortcut_body(const TraeHost& host) {
  auto config = load_observer_config();
  if (!config) return unexpected(std::string("请先启用 TRAE 观察器"));
  const auto self = platform::own_executable();
  if (!self) return unexpected("无法定位 Dorvalink 主程序：" + os_error_text(ENOENT));
  const std::string program = self->string();
  // A first link has no recorded target, so this program's path serves as both `target` and
  // `expected`.
  auto created = create_trae_link(program, config->shortcut_target.value_or(program), config->exe_path);
  if (!created) return unexpected(std::move(created).error());
  config->shortcut_path = created->string();
  config->shortcut_target = program;
  if (auto saved = save_observer_config(*config); !saved) return unexpected(std::move(saved).error());
  return trae_observer_status_task(host);
}

Expected<TraeObserverStatus> trae_remove_shortcut_body(const TraeHost& host) {
  auto config = load_observer_config();
  if (!config) return unexpected(std::string("未安装 TRAE 观察器"));
  if (auto removed = remove_trae_shortcut(*config); !removed) return unexpected(std::move(removed).error());
  if (auto saved = save_observer_config(*config); !saved) return unexpected(std::move(saved).error());
  return trae_observer_status_task(host);
}

Expected<TraeObserverStatus> trae_uninstall_body(const TraeHost& host) {
  const auto running = is_trae_running(host.processes);
  if (!running) return unexpected(running.error());
  if (*running) return unexpected(std::string("请先完全退出 TRAE（包括托盘），再停用观察器并关闭调试端口"));
  const auto path = trae_observer_config_path();
  if (!path) return unexpected(path.error());
  // Settings that do not load skip the link step, but the file is still deleted below.
  if (auto config = load_observer_config())
    if (auto removed = remove_trae_shortcut(*config); !removed) return unexpected(std::move(removed).error());
  const auto& file = *path;
  std::error_code ec;
  // Looks at the entry itself without following a symbolic link, so a dangling one is removed too.
  // An absent file is no failure.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) {
    fs::remove(file, ec);
    if (ec) return unexpected("停用观察器失败：" + os_error_text(ec));
  }
  return trae_observer_status_task(host);
}

}  // namespace dv::trae_observer
