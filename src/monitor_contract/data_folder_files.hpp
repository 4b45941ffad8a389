#pragma once
// The files of the data folder ("DorvalinkStudio", found by platform::data_folder() in every
// program: the desktop program, the monitor and the observer plug-ins use one rule) that the
// monitor reads besides its own folder: the observers' settings.
#include <filesystem>
#include <optional>

namespace dv::monitor {

struct DataFolderFiles {
  std::filesystem::path root;

  std::filesystem::path monitor_folder() const { return root / "monitor"; }
  std::filesystem::path trae_integration() const { return root / "integrations" / "trae-work"; }
  std::filesystem::path deepseek_integration() const { return root / "integrations" / "deepseek-desktop"; }
  // The Trae observer's settings: the remote-debugging port and the observed executable.
  std::filesystem::path trae_observer_config() const { return trae_integration() / "observer.json"; }
  // The DeepSeek desktop app's monitored launch: its remote-debugging port and executable.
  std::filesystem::path deepseek_navigation_config() const { return deepseek_integration() / "navigation.json"; }
};

// The data folder of this user; nullopt when no base folder is known.
std::optional<DataFolderFiles> data_folder_files();

}  // namespace dv::monitor
