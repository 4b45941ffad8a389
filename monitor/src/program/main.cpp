// dorvalink-monitor: the agent monitor. One executable in the monitor folder; its subcommands are
// the members of the family and its launch chain:
//   start              start the supervisor (unless already running or mode "off")
//   stop [--timeout N] ask the family to stop, then kill what is left of it (default 6 s)
//   enable-autostart [--try-exec P]  write the logon entry that runs "supervise" (while P exists)
//   supervise          keep the monitor proper alive
//   run [--self-test]  the monitor proper
//   ble-push           the Bluetooth LE status pusher
//   --version
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/monitor_log.hpp"
#include "family/autostart.hpp"
#include "family/lifecycle.hpp"
#include "family/supervisor.hpp"
#include "keyboard/ble_pusher.hpp"
#include "monitor_contract/monitor_port.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_arguments.hpp"
#include "platform/user_environment.hpp"
#include "program/monitor_program.hpp"
#include "service/http_service.hpp"

namespace {

using namespace dv::monitor;
using dv::system_clock;

constexpr const char* kAppScheme = "dorvalink";
constexpr bool kDevelopmentBuild = DV_DEVELOPMENT_BUILD;

// Every member takes the folder of its own executable as the monitor root.
std::filesystem::path own_folder() {
  const auto exe = dv::platform::own_executable();
  if (!exe) throw std::runtime_error("the monitor cannot find its own executable");
  return exe->parent_path();
}

int start() {
  Lifecycle lifecycle({own_folder()}, dv::platform::system_process_table(), system_clock());
  const auto r = lifecycle.start();
  std::cout << r.message << std::endl;
  return r.exit_code;
}

int stop(int timeout_s) {
  try {
    const MonitorPaths paths{own_folder()};
    write_stop_marker(paths);  // first, so that no child is revived while the stop runs
    Lifecycle lifecycle(paths, dv::platform::system_process_table(), system_clock());
    const auto r = lifecycle.stop(timeout_s);
    (r.success ? std::cout : std::cerr) << r.message << std::endl;
    return r.exit_code;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

int enable_autostart(const std::optional<std::filesystem::path>& try_exec) {
  try {
    const auto folder = dv::platform::startup_folder();
    if (!folder) throw std::runtime_error("the autostart folder is unknown (HOME is not set)");
    const auto entry = write_autostart_entry(*folder, *dv::platform::own_executable(), try_exec);
    std::cout << "Created startup shortcut: " << entry.string() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

int supervise() {
  const MonitorPaths paths{own_folder()};
  const MonitorLog log(paths.log(), "WATCH: ", system_clock());
  try {
    Lifecycle lifecycle(paths, dv::platform::system_process_table(), system_clock());
    run_supervisor(lifecycle, dv::platform::system_process_table(), system_clock(), log);
  } catch (const std::exception& e) {
    log.write(std::string("supervisor error: ") + e.what());
  }
  return 0;
}

int run(bool self_test) {
  dv::platform::fill_missing_home();
  const auto home = dv::platform::home_folder();
  if (!home) {
    std::cerr << "HOME is not set" << std::endl;
    return 1;
  }
  RunOptions o;
  o.root = own_folder();
  o.home = *home;
  o.local_app_data = dv::platform::local_app_data().value_or(*home / ".local" / "share");
  // The data folder holds the monitor folder: the one the desktop program installed it into.
  o.data_folder = dv::platform::data_folder().value_or(o.root.parent_path());
  o.port = monitor_port();
  o.scheme = kAppScheme;
  o.allow_dev_origins = kDevelopmentBuild;
  o.self_test = self_test;
  return run_monitor(o);
}

int ble_push() {
  try {
    return run_ble_pusher({own_folder()});
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

int usage() {
  std::cerr << "usage: dorvalink-monitor start | stop [--timeout <s>] | enable-autostart [--try-exec <program>] | "
               "supervise | run [--self-test] | "
               "ble-push | --version"
            << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output or peer must not end the monitor
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& cmd = args[0];
  try {
    if (cmd == "--version" && args.size() == 1) {
      std::cout << "dorvalink-monitor " << DV_MONITOR_VERSION << std::endl;
      return 0;
    }
    if (cmd == "start" && args.size() == 1) return start();
    if (cmd == "stop") {
      if (args.size() == 1) return stop(6);
      if (args.size() == 3 && args[1] == "--timeout") return stop(std::stoi(args[2]));
      return usage();
    }
    if (cmd == "enable-autostart" && args.size() == 1) return enable_autostart(std::nullopt);
    if (cmd == "enable-autostart" && args.size() == 3 && args[1] == "--try-exec") return enable_autostart(args[2]);
    if (cmd == "supervise" && args.size() == 1) return supervise();
    if (cmd == "run" && args.size() == 1) return run(false);
    if (cmd == "run" && args.size() == 2 && args[1] == "--self-test") return run(true);
    if (cmd == "ble-push" && args.size() == 1) return ble_push();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return usage();
}
