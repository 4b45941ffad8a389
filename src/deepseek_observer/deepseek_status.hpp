#pragma once
// The status every DeepSeek observer command replies with, and what the observer reaches of the
// system (replaceable in tests).
#include "core/json.hpp"
#include "platform/install_roots.hpp"
#include "platform/running_programs.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dv::deepseek_observer {

struct DeepSeekObserverStatus {
  bool supported = true;
  bool installed = false;
  bool needs_update = false;
  bool navigation_shortcut_installed = false;
  bool navigation_active = false;
  std::optional<std::string> cli_path;
};

Json to_json(const DeepSeekObserverStatus& status);

struct DeepSeekHost {
  platform::ProcessLister processes = platform::list_system_processes;
  platform::InstallRoots install_roots = platform::install_roots();
  std::chrono::milliseconds probe_timeout{700};
  // The app's CLI is killed when it runs longer (it only edits the profile).
  std::chrono::milliseconds cli_timeout{std::chrono::minutes(3)};
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// A DevTools target list (the body of "/json/list") holds the app's main page for this port.
bool lists_deepseek_main_page(std::string_view target_list, std::uint16_t port);

// Reads the profile, the plug-in folder and "navigation.json" afresh; never fails.
DeepSeekObserverStatus deepseek_status_body(const DeepSeekHost& host = {});

}  // namespace dv::deepseek_observer
