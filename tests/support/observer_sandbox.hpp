#pragma once
// A user's world for the observers in a temporary folder: roaming data, home, desktop and install
// folders pointed at by the environment, the fake desktop app and the fake DeepSeek CLI copied in
// under the names the observers look for, and a process list that sees only this test's own
// children (other tests on the machine may run a fake app of the same name at the same time).
// Every fake app started during the test is killed by its recorded pid at the end.
#include "platform/running_programs.hpp"
#include "support/temp_dir.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dv::test {

namespace fs = std::filesystem;

inline const fs::path kFakeApp = DV_FAKE_DESKTOP_APP;
inline const fs::path kFakeDsh = fs::path(DV_SOURCE_DIR) / "tests" / "fakes" / "fake_dsh.cjs";

// The parent of a live process, from /proc/<pid>/stat.
inline int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

struct ObserverSandbox {
  TempDir dir;
  fs::path roaming = dir.path / "roaming";
  fs::path home = dir.path / "home";
  fs::path desktop = home / "Desktop";
  fs::path user_programs = dir.path / "local" / "Programs";
  fs::path system_programs = dir.path / "programs";
  fs::path app_record = dir.path / "apps.txt";
  fs::path dsh_record = dir.path / "dsh.txt";

  ObserverSandbox() {
    for (const auto& d : {roaming, home, desktop, user_programs, system_programs}) fs::create_directories(d);
    ::setenv("APPDATA", roaming.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("LOCALAPPDATA", (dir.path / "local").c_str(), 1);
    ::setenv("ProgramFiles", system_programs.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("DV_FAKE_APP_RECORD", app_record.c_str(), 1);
    ::setenv("DV_FAKE_DSH_RECORD", dsh_record.c_str(), 1);
    ::setenv("DV_FAKE_APP_LIFETIME_S", "60", 1);
    for (const char* knob : {"DV_FAKE_APP_READY_AFTER", "DV_FAKE_APP_TITLE", "DV_FAKE_APP_WS_PORT", "DV_FAKE_DSH_MODE"})
      ::unsetenv(knob);
  }

  ~ObserverSandbox() { stop_started(); }

  // Kills every fake app started so far and waits until none of them runs any more. A launch that
  // gave up early may leave an app that has not written its record yet: every child of this test
  // process goes too.
  void stop_started() const {
    auto pids = started_pids();
    for (const auto& child : own_children()()) pids.push_back(child.pid);
    for (int pid : pids) ::kill(pid, SIGKILL);
    for (int pid : pids)
      for (int i = 0; i < 3000 && platform::process_start_time(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  fs::path data() const { return roaming / "DorvalinkStudio"; }

  // Copies the fake app to `exe` (an absolute path), runnable.
  static fs::path install_app(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file(kFakeApp, exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    return exe;
  }

  fs::path install_trae(const fs::path& folder) const { return install_app(folder / "Trae CN.exe"); }

  // A DeepSeek install folder with the app and its built-in CLI; returns the CLI.
  static fs::path install_deepseek(const fs::path& folder) {
    install_app(folder / "DeepSeek Harness.exe");
    const auto cli = folder / "resources" / "runtime" / "cli" / "bin" / "dsh.cmd";
    fs::create_directories(cli.parent_path());
    fs::copy_file(kFakeDsh, cli, fs::copy_options::overwrite_existing);
    fs::permissions(cli, fs::perms::owner_all, fs::perm_options::add);
    return cli;
  }

  // Each fake app started so far: its pid and its arguments.
  std::vector<std::pair<int, std::vector<std::string>>> started() const {
    std::vector<std::pair<int, std::vector<std::string>>> out;
    std::ifstream in(app_record);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string field;
      std::getline(fields, field, '\t');
      std::vector<std::string> args;
      while (std::getline(fields, field, '\t')) args.push_back(field);
      out.emplace_back(std::stoi(line), args);
    }
    return out;
  }

  std::vector<int> started_pids() const {
    std::vector<int> pids;
    for (const auto& [pid, args] : started()) pids.push_back(pid);
    return pids;
  }

  // Starts the fake app at `exe` the way a user would (no debugging port) and waits until it runs.
  void run_app_normally(const fs::path& exe) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::execl(exe.c_str(), exe.c_str(), nullptr);
      ::_exit(127);
    }
    wait_for_started(started().size() + 1);
  }

  void wait_for_started(std::size_t count) const {
    for (int i = 0; i < 3000 && started().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // This test's own children only.
  static platform::ProcessLister own_children() {
    return [] {
      auto all = platform::list_system_processes();
      std::erase_if(all, [](const platform::ProcessInfo& p) { return parent_of(p.pid) != ::getpid(); });
      return all;
    };
  }
};

}  // namespace dv::test
