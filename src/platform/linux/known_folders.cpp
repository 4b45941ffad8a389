/*
 * Resolves the user's folders from environment variables or the user-dirs.dirs file first, and
 * from paths under the home folder after that. A lookup returns nullopt when no source gives it a
 * base, and none of them creates the folder or checks that it exists. The data, app and monitor
 * folders all build on roaming_app_data, so one variable moves them together.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace dv::platform {
namespace {

// An absolute folder from the environment; relative or empty values are ignored, as XDG asks.
std::optional<path> env_folder(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/..." or an absolute path), as xdg-user-dir does.
std::optional<path> xdg_user_dir(const std::string& name) {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  // value_or builds its fallback even when the variable is set, so home has to be checked before
  // this.
  const path config = env_folder("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  const std::string key = "XDG_" + name + "_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    // The size test keeps the key's own opening quote from being taken for the closing one.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // Joining an absolute path would replace home, so the slash goes first: "$HOME/Files" leaves
    // "/Files", then "Files", which lands below home.
    if (value.rfind("$HOME", 0) == 0) return *home / path(value.substr(5)).relative_path();
    if (path(value).is_absolute()) return path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<path> home_folder() { return env_folder("HOME"); }

std::optional<path> roaming_app_data() {
  if (auto p = env_folder("APPDATA")) return p;
  if (auto p = env_folder("XDG_DATA_HOME")) return p;
  if (auto h = home_folder()) return *h / ".local" / "share";
  return std::nullopt;
}

std::optional<path> local_app_data() {
  // Without this variable, local and roaming data share one folder.
  if (auto p = env_folder("LOCALAPPDATA")) return p;
  return roaming_app_data();
}

std::optional<path> data_folder() {
  auto r = roaming_app_data();
  if (!r) return std::nullopt;
  return *r / "DorvalinkStudio";
}

std::optional<path> app_folder() {
  auto r = roaming_app_data();
  if (!r) return std::nullopt;
  return *r / "com.dorvalink.studio";
}

std::optional<path> monitor_folder() {
  auto d = data_folder();
  if (!d) return std::nullopt;
  return *d / "monitor";
}

std::optional<path> downloads_folder() {
  if (auto p = xdg_user_dir("DOWNLOAD")) return p;
  if (auto h = home_folder()) return *h / "Downloads";
  return std::nullopt;
}

std::optional<path> desktop_folder() {
  if (auto p = xdg_user_dir("DESKTOP")) return p;
  if (auto h = home_folder()) return *h / "Desktop";
  return std::nullopt;
}

std::optional<path> startup_folder() {
  if (auto p = env_folder("XDG_CONFIG_HOME")) return *p / "autostart";
  if (auto h = home_folder()) return *h / ".config" / "autostart";
  return std::nullopt;
}

}  // namespace dv::platform
