/*
 * Gathers the observer's status from the profile, the plug-in folder, the navigation record and a
 * live probe of the debugging port, and turns it into JSON. A source that cannot be read leaves
 * its flag false or its member empty. Command bodies can therefore use it as their last step
 * without handling another error.
 */
#include "deepseek_observer/deepseek_status.hpp"

#include "core/devtools_targets.hpp"
#include "core/json_strict.hpp"
#include "deepseek_observer/deepseek_discovery.hpp"
#include "deepseek_observer/navigation_config.hpp"
#include "deepseek_observer/profile_state.hpp"
#include "platform/loopback.hpp"

namespace dv::deepseek_observer {
namespace fs = std::filesystem;

Json to_json(const DeepSeekObserverStatus& status) {
  Json json = Json::object();
  json["supported"] = status.supported;
  json["installed"] = status.installed;
  json["needsUpdate"] = status.needs_update;
  json["navigationShortcutInstalled"] = status.navigation_shortcut_installed;
  json["navigationActive"] = status.navigation_active;
  json["cliPath"] = status.cli_path ? Json(*status.cli_path) : Json(nullptr);
  return json;
}

bool lists_deepseek_main_page(std::string_view target_list, std::uint16_t port) {
  const auto list = parse_json_strict(target_list);
  if (!list) return false;
  // The port alone proves little, since another program may answer on it; the page address and the
  // loopback target must match in the same entry.
  for (const auto& target : devtools_targets(*list))
    if (target.url == "dsh-app://app/" && is_loopback_page_target(target, port)) return true;
  return false;
}

DeepSeekObserverStatus deepseek_status_body(const DeepSeekHost& host) {
  DeepSeekObserverStatus status;
  const auto navigation = read_navigation_config(host.install_roots);
  std::error_code ec;
  // The record alone is not enough, as the user may have deleted the link by hand; a failed lookup
  // reads as absent.
  status.navigation_shortcut_installed =
      navigation && !navigation->shortcut_path.empty() && fs::exists(navigation->shortcut_path, ec);
  status.installed = deepseek_observer_registered();
  status.needs_update = deepseek_observer_needs_update();
  if (navigation) {
    // This blocks the caller for the probe's time limit at worst, 700 ms by default, and is
    // skipped without a record.
    const auto body = platform::loopback_http_get(navigation->port, "/json/list", host.probe_timeout);
    status.navigation_active = body && lists_deepseek_main_page(*body, navigation->port);
  }
  if (const auto cli = locate_deepseek_cli(host.install_roots)) status.cli_path = cli->string();
  status.supported = true;
  return status;
}

}  // namespace dv::deepseek_observer
