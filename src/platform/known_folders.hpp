#pragma once
// The user's known folders. Each is nullopt when it cannot be determined: callers that write or
// delete must then refuse, never fall back to the current directory.
#include <filesystem>
#include <optional>

namespace dv::platform {

using std::filesystem::path;

std::optional<path> roaming_app_data();  // $APPDATA, else $XDG_DATA_HOME, else ~/.local/share
std::optional<path> local_app_data();    // $LOCALAPPDATA, else as roaming
std::optional<path> data_folder();       // roaming / "DorvalinkStudio"
std::optional<path> app_folder();        // roaming / "com.dorvalink.studio"
std::optional<path> monitor_folder();    // data folder / "monitor"
std::optional<path> downloads_folder();  // XDG download dir, else ~/Downloads
std::optional<path> desktop_folder();    // XDG desktop dir, else ~/Desktop
std::optional<path> startup_folder();    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart
std::optional<path> home_folder();       // $HOME

}  // namespace dv::platform
