/*
 * Registers the observer plug-in in the app's desktop profile and takes it out again. Both bodies
 * choose a CLI and refuse while the app runs, and they back the profile up before changing the
 * plug-in or its registration. The CLI's exit code is not the last word: the registration is
 * looked up again afterwards. An outdated plug-in is updated by rewriting its files without the
 * CLI, and uninstalling also clears the shortcut and the navigation settings.
 */
#include "deepseek_observer/deepseek_install.hpp"

#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/text_file.hpp"
#include "deepseek_observer/deepseek_discovery.hpp"
#include "deepseek_observer/deepseek_launch.hpp"
#include "deepseek_observer/plugin_files.hpp"
#include "deepseek_observer/profile_state.hpp"
#include "monitor_contract/data_folder_files.hpp"
#include "platform/child_process.hpp"

namespace dv::deepseek_observer {
namespace fs = std::filesystem;

namespace {

// The CLI given by the page (unchanged when not blank), else the detected one.
Expected<fs::path> choose_cli(const std::optional<std::string>& given, const DeepSeekHost& host,
                              const char* none_found) {
  // A given path that fails validation is an error and no cue to fall back on detection; only an
  // absent or blank one leads to a search.
  if (given && !trim(*given).empty()) return validate_deepseek_cli_path(*given);
  if (auto cli = locate_deepseek_cli(host.install_roots)) return *cli;
  return unexpected(std::string(none_found));
}

// The app must not be running while its profile changes; the message when it is (or cannot be told).
Expected<void> refuse_while_running(const DeepSeekHost& host, const char* running_text) {
  const auto running = deepseek_desktop_running(host.processes);
  if (!running) return unexpected(running.error());
  if ((*running)) return unexpected(std::string(running_text));
  return {};
}

// A folder of its own for every backup: the time in milliseconds, one later if that one exists.
Expected<fs::path> new_backup_folder(const fs::path& root, std::int64_t ms) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return unexpected("无法创建备份：" + os_error_text(ec));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto folder = root / std::to_string(ms + attempt);
    // False without an error means the folder is already there, and the next number is tried: with
    // 1700 and 1701 taken, a call at 1700 gets 1702.
    if (fs::create_directory(folder, ec)) return folder;
    if (ec) return unexpected("无法创建备份：" + os_error_text(ec));
  }
  return unexpected("无法创建备份：" + os_error_text(EEXIST));
}

}  // namespace

Expected<void> backup_deepseek_profile(const DeepSeekHost& host) {
  const auto manifest = deepseek_profile_manifest_path();
  if (!manifest) return unexpected(manifest.error());
  const auto& file = (*manifest);
  std::error_code ec;
  // A path that cannot be queried counts as missing too, so ec needs no look of its own.
  if (!fs::is_regular_file(file, ec))
    return unexpected(std::string("DeepSeek 桌面版尚未初始化配置；请先启动一次桌面版，再完全退出后重试"));
  const auto profile = file.parent_path();
  if (profile.empty()) return unexpected(std::string("DeepSeek profile 路径无效"));
  const auto data = monitor::data_folder_files();
  if (!data) return unexpected(std::string("无法定位 APPDATA"));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(host.now().time_since_epoch()).count();
  const auto folder = new_backup_folder(data->root / "backups" / "deepseek-desktop", ms);
  if (!folder) return unexpected(folder.error());
  for (const char* name : {"package.json", "cordis.patch.yml"}) {
    // package.json was checked above, so in practice this lets a profile without cordis.patch.yml
    // be backed up all the same.
    if (!fs::is_regular_file(profile / name, ec)) continue;
    fs::copy_file(profile / name, (*folder) / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return unexpected("备份 DeepSeek profile 失败：" + os_error_text(ec));
  }
  return {};
}

Expected<fs::path> write_deepseek_observer_files() {
  const auto dir = deepseek_integration_dir();
  if (!dir) return unexpected(dir.error());
  const auto& folder = (*dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return unexpected("创建观察器目录失败：" + os_error_text(ec));
  // The first failure ends the loop, and files written before it stay in place.
  for (const auto& file : deepseek_plugin_files()) {
    try {
      write_file_atomic(folder / file.name, file.bytes);
    } catch (const std::system_error& e) {
      return unexpected("写入观察器失败：" + os_error_text(e.code()));
    }
  }
  return folder;
}

// The argument depends on the verb: the plug-in folder for "add", the package name for "remove".
// In the messages, any verb but "add" is worded as a removal.
Expected<void> run_deepseek_plugin_cli(const fs::path& cli, std::string_view verb, const std::string& argument,
                                       const DeepSeekHost& host) {
  platform::RunOptions options;
  options.timeout = host.cli_timeout;
  const auto run = platform::run_process(cli, {"plugin", "--profile", "desktop", std::string(verb), argument}, options);
  if (!run) return unexpected("DeepSeek 桌面版 CLI 启动失败：" + run.error());
  const auto& result = *run;
  const std::string action = verb == "add" ? "安装" : "卸载";
  // Tested before the exit code, so that a CLI ended for taking too long is reported as a timeout
  // and not as an ordinary failure. The limit is shown in whole seconds rounded up: 1500 gives
  // (1500 + 999) / 1000 = 2.
  if (result.timed_out)
    return unexpected("DeepSeek 桌面版插件" + action + "超时（" +
                      std::to_string((host.cli_timeout.count() + 999) / 1000) +
                      " 秒内未结束），已终止 CLI。请确认桌面版已完全退出后重试。");
  if (result.exit_code != 0)
    return unexpected("DeepSeek 桌面版插件" + action + "失败（退出码 " + std::to_string(result.exit_code) +
                      "）。请确认桌面版已完全退出后重试。");
  return {};
}

Expected<DeepSeekObserverStatus> deepseek_install_body(const std::optional<std::string>& cli_path,
                                                       const DeepSeekHost& host) {
  const auto cli = choose_cli(cli_path, host, "未找到 DeepSeek 桌面版。请提供内置 dsh.cmd 的完整路径");
  if (!cli) return unexpected(cli.error());
  if (auto closed = refuse_while_running(host, "请先完全退出 DeepSeek 桌面版，再启用观察器"); !closed)
    return unexpected(std::move(closed).error());

  // An existing registration stays as it is: a current plug-in is left untouched, and an outdated
  // one gets new files in the same folder.
  if (deepseek_observer_registered()) {
    if (!deepseek_observer_needs_update()) return deepseek_status_body(host);
    // New files in the managed folder would not update a plug-in registered from elsewhere, so
    // this is settled before the backup and the write.
    if (!deepseek_observer_from_managed_dir())
      return unexpected(std::string("观察器不是从 Dorvalink 管理目录安装的；请先停用旧观察器，再重新启用"));
    if (auto backed_up = backup_deepseek_profile(host); !backed_up) return unexpected(std::move(backed_up).error());
    const auto written = write_deepseek_observer_files();
    if (!written) return unexpected(written.error());
    // The same question that called for the update is asked again; it must now be answered with
    // no, or the rewrite did not take effect.
    if (deepseek_observer_needs_update())
      return unexpected(std::string("观察器文件更新后校验失败，请勿将此状态视为更新成功"));
    return deepseek_status_body(host);
  }

  if (auto backed_up = backup_deepseek_profile(host); !backed_up) return unexpected(std::move(backed_up).error());
  const auto written = write_deepseek_observer_files();
  if (!written) return unexpected(written.error());
  if (auto ran = run_deepseek_plugin_cli((*cli), "add", (*written).string(), host); !ran)
    return unexpected(std::move(ran).error());
  if (!deepseek_observer_registered())
    return unexpected(std::string("CLI 已结束，但 Desktop profile 中未找到观察器；请勿将此状态视为安装成功"));
  return deepseek_status_body(host);
}

Expected<DeepSeekObserverStatus> deepseek_uninstall_body(const std::optional<std::string>& cli_path,
                                                         const DeepSeekHost& host) {
  const auto cli = choose_cli(cli_path, host, "未找到 DeepSeek 桌面版内置 CLI");
  if (!cli) return unexpected(cli.error());
  if (auto closed = refuse_while_running(host, "请先完全退出 DeepSeek 桌面版，再停用观察器"); !closed)
    return unexpected(std::move(closed).error());
  // With nothing registered the CLI has nothing to remove: no backup is made, and the clean-up
  // below is not reached.
  if (!deepseek_observer_registered()) return deepseek_status_body(host);
  if (auto backed_up = backup_deepseek_profile(host); !backed_up) return unexpected(std::move(backed_up).error());
  if (auto ran = run_deepseek_plugin_cli((*cli), "remove", std::string(kPackageName), host); !ran)
    return unexpected(std::move(ran).error());
  if (deepseek_observer_registered()) return unexpected(std::string("CLI 已结束，但观察器仍在 Desktop profile 中"));
  // The clean-up waits until the registration is gone, so a failed removal leaves the shortcut and
  // the settings to the observer that stays.
  const auto removed = deepseek_remove_shortcut_body(host);
  if (!removed) return unexpected(removed.error());
  // When the data folder is unknown this step is skipped, and the uninstall still succeeds.
  if (const auto file = navigation_config_path()) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone is removed as well.
    // ec is read after the call, as && orders it; if the status cannot be read, nothing is
    // removed.
    if (fs::symlink_status(*file, ec).type() != fs::file_type::not_found && !ec) {
      fs::remove(*file, ec);
      if (ec) return unexpected("清理 DeepSeek 导航配置失败：" + os_error_text(ec));
    }
  }
  return deepseek_status_body(host);
}

}  // namespace dv::deepseek_observer
