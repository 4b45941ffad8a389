/*
 * Starts the app with a loopback remote-debugging port, and makes or removes a desktop link that
 * does the same. The three command bodies share the navigation record: a port found there is
 * reused, so an existing link and a later direct launch agree on it. Launching and link creation
 * try to take back what they left behind when their last step fails. On success the bodies end by
 * reading the status afresh, so the reply shows what is found on the system and not what the
 * command meant to do.
 */
#include "deepseek_observer/deepseek_launch.hpp"

#include "core/text_file.hpp"
#include "core/utf8.hpp"
#include "deepseek_observer/deepseek_discovery.hpp"
#include "deepseek_observer/navigation_config.hpp"
#include "deepseek_observer/profile_state.hpp"
#include "platform/desktop_link.hpp"
#include "platform/known_folders.hpp"
#include "platform/loopback.hpp"
#include "platform/process_spawn.hpp"

namespace dv::deepseek_observer {
namespace fs = std::filesystem;

namespace {

// The link step reports like the shortcut script of other systems, whose failures end it with 1.
std::string link_step_failed(std::string_view reason) {
  return "无法操作 DeepSeek 快捷方式（退出码 1）：" + shortcut_failure_detail(reason);
}

// Creation and deletion both build the command here, because deletion recognises our link by it.
// Changing the arguments makes links written earlier look unrelated, and they would then stay on
// the desktop.
platform::LinkCommand monitored_command(const std::string& target, std::uint16_t port) {
  return {fs::path(target), debugging_arguments(port)};
}

std::optional<fs::path> deepseek_link_path() {
  const auto desktop = platform::desktop_folder();
  if (!desktop) return std::nullopt;
  return platform::desktop_link_path(*desktop, kDeepSeekLinkName);
}

// The recorded port, else one the system picks for a loopback listener.
Expected<std::uint16_t> navigation_port(const std::optional<NavigationConfig>& config) {
  // A recorded port is returned without testing that it is free; the launch body makes that test
  // itself before it starts the app.
  if (config) return config->port;
  const auto picked = platform::pick_loopback_port();
  if (!picked) {
    const auto& failure = picked.error();
    return unexpected(failure.bind_failed ? "分配本机端口失败：" + failure.description : failure.description);
  }
  return *picked;
}

}  // namespace

std::vector<std::string> debugging_arguments(std::uint16_t port) {
  return {"--remote-debugging-address=127.0.0.1", "--remote-debugging-port=" + std::to_string(port)};
}

std::string shortcut_failure_detail(std::string_view reason) {
  std::string printable;
  std::size_t kept = 0;
  // The limit counts code points, not bytes: 300 characters of three bytes each are cut to 240,
  // which is 720 bytes, without splitting one.
  for (char32_t cp : decode_utf8(reason)) {
    if (kept == 240) break;
    // Skipped characters do not use up the limit. Line breaks are among them, so "a\nb" comes out
    // as "ab".
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) continue;
    append_utf8(printable, cp);
    ++kept;
  }
  // Trimming comes after the cut, so a reason made of spaces alone ends up empty here and gets the
  // hint.
  const std::string detail(trim(printable));
  return detail.empty() ? std::string("请检查桌面权限或同名快捷方式") : detail;
}

Expected<fs::path> create_deepseek_link(const std::string& target, std::uint16_t port) {
  const auto link = deepseek_link_path();
  if (!link) return unexpected(link_step_failed("Desktop directory unavailable"));
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return unexpected(link_step_failed("DeepSeek executable not found"));
  platform::DesktopLink entry;
  entry.command = monitored_command(target, port);
  entry.working_folder = fs::path(target).parent_path();
  entry.icon = target;
  entry.name = std::string(kDeepSeekLinkName);
  entry.description = "通过 Dorvalink 监控版启动 DeepSeek";
  if (auto written = platform::write_own_desktop_link(*link, entry, {entry.command}); !written)
    return unexpected(link_step_failed(written.error()));
  // A write that reports success but leaves no file must not be recorded as a link, so the result
  // is looked up on disk.
  if (!fs::is_regular_file(*link, ec)) return unexpected(std::string("没有找到新建的 DeepSeek 快捷方式"));
  return *link;
}

Expected<void> remove_deepseek_link(const std::string& target, std::uint16_t port, const std::string& recorded_path) {
  const auto link = deepseek_link_path();
  if (!link) return unexpected(link_step_failed("Desktop directory unavailable"));
  // A different path counts as success, so the caller goes on to clear the outdated path from the
  // record.
  if (recorded_path != link->string()) return {};  // the desktop moved: nothing of ours there
  if (auto deleted = platform::delete_own_desktop_link(*link, monitored_command(target, port)); !deleted)
    return unexpected(link_step_failed(deleted.error()));
  return {};
}

Expected<DeepSeekObserverStatus> deepseek_launch_monitored_body(const DeepSeekHost& host) {
  if (!deepseek_observer_registered()) return unexpected(std::string("请先启用 DeepSeek 桌面观察器"));
  if (deepseek_observer_needs_update()) return unexpected(std::string("请先更新 DeepSeek 桌面观察器"));
  // The debugging arguments take effect at process start, so an instance that is already running
  // has to be closed first.
  const auto running = deepseek_desktop_running(host.processes);
  if (!running) return unexpected(running.error());
  if ((*running)) return unexpected(std::string("请先完全退出 DeepSeek 桌面版，再手动启动监控版"));
  const auto exe = deepseek_exe_for_cli(host.install_roots);
  if (!exe) return unexpected(exe.error());

  // An unusable record, or one that names another executable, also reads as none; a new port is
  // then picked and the record replaced.
  const auto config = read_navigation_config(host.install_roots);
  const auto chosen = navigation_port(config);
  if (!chosen) return unexpected(chosen.error());
  const auto port = (*chosen);
  // A recorded port may have been taken since it was saved. The test does not reserve the port for
  // the app.
  if (!platform::loopback_port_free(port))
    return unexpected(std::string("DeepSeek 监控端口已被其他程序占用，请先退出占用程序"));
  // The record is saved before the start, because the monitor learns the port from it. An existing
  // record is left as it is, which keeps its link path.
  if (!config)
    if (auto saved = save_navigation_config({1, (*exe).string(), port, ""}); !saved)
      return unexpected(std::move(saved).error());

  if (auto started = platform::spawn_detached((*exe), debugging_arguments(port)); !started) {
    // A record that was there before this call is kept, since it may still describe a desktop
    // link. A failed removal is ignored, so that the user reads why the start failed.
    if (!config) {
      const auto path = navigation_config_path();
      if (!path) return unexpected(path.error());
      std::error_code ec;
      fs::remove((*path), ec);
    }
    return unexpected("启动 DeepSeek 监控版失败：" + started.error());
  }
  // The probe follows the start at once, so navigation may still be reported as inactive while the
  // app is coming up.
  return deepseek_status_body(host);
}

Expected<DeepSeekObserverStatus> deepseek_create_shortcut_body(const DeepSeekHost& host) {
  if (!deepseek_observer_registered()) return unexpected(std::string("请先启用 DeepSeek 桌面观察器"));
  const auto exe = deepseek_exe_for_cli(host.install_roots);
  if (!exe) return unexpected(exe.error());
  const std::string target = (*exe).string();
  const auto chosen = navigation_port(read_navigation_config(host.install_roots));
  if (!chosen) return unexpected(chosen.error());
  const auto port = (*chosen);
  const auto link = create_deepseek_link(target, port);
  if (!link) return unexpected(link.error());
  const std::string link_text = (*link).string();
  // The link comes first because the record holds its path. Without a saved record the link would
  // open a port that the monitor does not know.
  if (auto saved = save_navigation_config({1, target, port, link_text}); !saved) {
    (void)remove_deepseek_link(target, port, link_text);  // the save's failure is the one to tell
    return unexpected(std::move(saved).error());
  }
  return deepseek_status_body(host);
}

Expected<DeepSeekObserverStatus> deepseek_remove_shortcut_body(const DeepSeekHost& host) {
  auto config = read_navigation_config(host.install_roots);
  if (!config || config->shortcut_path.empty()) return deepseek_status_body(host);
  // The link goes before the record changes: if deletion fails, the path is still recorded and the
  // command can be repeated.
  if (auto removed = remove_deepseek_link(config->exe_path, config->port, config->shortcut_path); !removed)
    return unexpected(std::move(removed).error());
  // The port stays in the record, so a later launch or a new link uses the same one.
  config->shortcut_path.clear();
  if (auto saved = save_navigation_config(*config); !saved) return unexpected(std::move(saved).error());
  return deepseek_status_body(host);
}

}  // namespace dv::deepseek_observer
