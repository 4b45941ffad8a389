#pragma once
// The monitor proper ("dorvalink-monitor run"): start-up in order, the HTTP and state worker
// threads, then the main loop for ever.
#include <cstdint>
#include <filesystem>
#include <string>

namespace dv::monitor {

struct RunOptions {
  std::filesystem::path root;            // the monitor folder
  std::filesystem::path home;            // the user's home, where the agents keep their data
  std::filesystem::path local_app_data;  // the user's local application-data folder
  std::filesystem::path data_folder;     // "DorvalinkStudio": the observers' settings
  std::uint16_t port = 9753;
  std::string scheme;  // the application shell's URL scheme, for the origin allow-list
  bool allow_dev_origins = false;
  bool self_test = false;
};

// The process exit code: 0 when another monitor runs, in mode "off" and after a self-test; 1 when
// the port cannot be bound or start-up fails. Otherwise it never returns.
int run_monitor(const RunOptions& options);

}  // namespace dv::monitor
