#include "trae_observer/trae_launch.hpp"

#include "core/devtools_targets.hpp"
#include "core/json_strict.hpp"
#include "core/text_file.hpp"
#include "platform/loopback.hpp"
#include "platform/process_arguments.hpp"
#include "platform/process_spawn.hpp"
#include "trae_observer/observer_config.hpp"
#include "trae_observer/trae_exe.hpp"

#include <thread>

namespace dv::trae_observer {
namespace fs = std::filesystem;

namespace {

// Compares the recorded target with this program's own path as text, without opening the link. A
// program now running from another path therefore reports no shortcut.
bool shortcut_starts_this_program(const ObserverConfig& config) {
  if (!config.shortcut_path || !config.shortcut_target) return false;
  std::error_code ec;
  if (!fs::is_regular_file(*config.shortcut_path, ec)) return false;
  const auto self = platform::own_executable();
  return self && self->string() == *config.shortcut_target;
}

}  // namespace

Json to_json(const TraeObserverStatus& status) {
  Json json = Json::object();
  json["supported"] = status.supported;
  json["installed"] = status.installed;
  json["active"] = status.active;
  json["shortcutInstalled"] = status.shortcut_installed;
  json["exePath"] = status.exe_path ? Json(*status.exe_path) : Json(nullptr);
  return json;
}

bool lists_trae_agent_page(std::string_view target_list, std::uint16_t port) {
  const auto list = parse_json_strict(target_list);
  if (!list) return false;
  for (const auto& target : devtools_targets(*list))
    if (target.title == "Agent" && target.url.find("solo-lite.html") != std::string::npos &&
        is_loopback_page_target(target, port))
      return true;
  return false;
}

bool find_trae_devtools_target(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto body = platform::loopback_http_get(port, "/json/list", timeout);
  return body && lists_trae_agent_page(*body, port);
}

TraeObserverStatus trae_observer_status_task(const TraeHost& host) {
  TraeObserverStatus status;
  const auto config = load_observer_config();
  status.installed = config.has_value();
  if (config) {
    const auto running = is_trae_running(host.processes);
    // The probe is made only while Trae runs, which otherwise spares its timeout; a failed process
    // listing reads as not active.
    status.active = running && *running && find_trae_devtools_target(config->port, host.probe_timeout);
  }
  if (const auto exe = find_trae_exe(host.install_roots)) status.exe_path = exe->string();
  status.shortcut_installed = config && shortcut_starts_this_program(*config);
  status.supported = kObserverReleaseReady;
  return status;
}

Expected<TraeObserverStatus> launch_trae_observed(const std::optional<std::string>& exe_path, const TraeHost& host) {
  const auto running = is_trae_running(host.processes);
  if (!running) return unexpected(running.error());
  if (*running) return unexpected(std::string("请先完全退出 TRAE（包括托盘），再启用观察器；客户端不会强制结束应用"));

  fs::path exe;
  // A path that trims to nothing counts as not given. A given path that fails validation ends the
  // launch instead of falling back to the search.
  if (exe_path && !trim(*exe_path).empty()) {
    auto checked = validate_trae_exe(*exe_path);
    if (!checked) return unexpected(std::move(checked).error());
    exe = *checked;
  } else if (auto found = find_trae_exe(host.install_roots)) {
    exe = *found;
  } else {
    return unexpected(std::string("未找到 TRAE，请选择 Trae CN.exe 的完整路径"));
  }

  const auto picked = platform::pick_loopback_port();
  if (!picked) {
    const auto& failure = picked.error();
    return unexpected(failure.bind_failed ? "分配本机观察端口失败：" + failure.description : failure.description);
  }
  const std::uint16_t port = *picked;

  if (auto started = platform::spawn_detached(
          exe, {"--remote-debugging-address=127.0.0.1", "--remote-debugging-port=" + std::to_string(port)});
      !started)
    return unexpected("启动 TRAE 失败：" + started.error());

  bool ready = false;
  // With the default host, 35 probes of at most 700 ms, each followed by a 300 ms pause, block for
  // up to about 35 seconds.
  for (int probe = 0; probe < host.probes && !ready; ++probe) {
    ready = find_trae_devtools_target(port, host.probe_timeout);
    if (!ready) std::this_thread::sleep_for(host.probe_interval);
  }
  // Trae keeps running here and nothing was saved. Another attempt would stop at the running check
  // above, hence the request to quit first.
  if (!ready) return unexpected(std::string("TRAE 已启动，但本机观察端口未就绪。请完全退出应用后重试"));

  ObserverConfig record;
  record.exe_path = exe.string();
  record.port = port;
  // The new record replaces the old one, so the link fields are carried over; without them the
  // existing desktop link could no longer be matched for removal.
  if (const auto previous = load_observer_config()) {
    record.shortcut_path = previous->shortcut_path;
    record.shortcut_target = previous->shortcut_target;
  }
  if (auto saved = save_observer_config(record); !saved) return unexpected(std::move(saved).error());
  return trae_observer_status_task(host);
}

}  // namespace dv::trae_observer
