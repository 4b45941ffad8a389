#pragma once
// The real desktop program as a child process with its own folders, watched through its probe
// file (DV_TEST_PROBE): every page load, settled page call, window map and second start.
#include "core/json.hpp"
#include "support/temp_dir.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dv::test {

inline std::filesystem::path studio_binary() {
  return std::filesystem::path(DV_BINARY_DIR) / "src" / "dorvalink-studio";
}

// Folders of one user: a program started with this profile is its own instance.
struct Profile {
  TempDir dir;
  std::filesystem::path probe = dir.path / "probe.jsonl";

  std::vector<std::string> environment(bool with_display = true, std::string display_override = "") const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      for (const char* drop :
           {"APPDATA=", "LOCALAPPDATA=", "HOME=", "XDG_", "DV_TEST_PROBE=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="})
        if (kv.starts_with(drop)) goto skip;
      env.emplace_back(kv);
    skip:;
    }
    const auto p = dir.path.string();
    env.push_back("APPDATA=" + p + "/roaming");
    env.push_back("LOCALAPPDATA=" + p + "/local");
    env.push_back("HOME=" + p);
    env.push_back("XDG_DATA_HOME=" + p + "/data");
    env.push_back("XDG_CONFIG_HOME=" + p + "/config");
    env.push_back("XDG_CACHE_HOME=" + p + "/cache");
    env.push_back("DV_TEST_PROBE=" + probe.string());
    if (!display_override.empty())
      env.push_back("DISPLAY=" + display_override);
    else if (with_display && std::getenv("DISPLAY"))
      env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    return env;
  }

  std::vector<Json> probe_lines() const {
    std::vector<Json> out;
    std::ifstream in(probe);
    for (std::string line; std::getline(in, line);) {
      auto j = Json::parse(line, nullptr, false);
      if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
  }

  // Waits (polling the file, bounded) until a probe line satisfies pred; returns it.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred,
                               std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& j : probe_lines())
        if (pred(j)) return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
};

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::filesystem::path& stderr_file) {
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGTERM);
      wait(std::chrono::seconds(10));
      if (!status_) ::kill(pid_, SIGKILL), wait(std::chrono::seconds(10));
    }
  }
  pid_t pid() const { return pid_; }

  // The exit code once it ended within the timeout (-signal when killed by one).
  std::optional<int> wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a system tool (fixed path) and returns its standard output.
inline std::string run_tool(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  pid_t pid;
  const bool ok = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; ok && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (ok) ::waitpid(pid, nullptr, 0);
  return out;
}

// A visible X window of the program (by its process id) titled like its main window, other than those in
// `besides` (its message boxes take the same title), once there is one; empty when none shows within
// `timeout`. X tells nobody else's process when a window maps, so this asks xdotool again until one does.
inline std::string program_window(pid_t pid, const std::vector<std::string>& besides = {},
                                  std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::istringstream lines(run_tool({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid",
                                       std::to_string(pid), "--name", "^Dorvalink Studio$"}));
    for (std::string id; std::getline(lines, id);)
      if (!id.empty() && std::find(besides.begin(), besides.end(), id) == besides.end()) return id;
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The X window of the program's main window, once it is visible.
inline std::string main_window_id(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  return program_window(pid, {}, timeout);
}

inline std::filesystem::path test_output() {
  const char* o = std::getenv("DV_TEST_OUTPUT");
  std::filesystem::path dir = o && *o ? o : std::filesystem::path(DV_BINARY_DIR) / "test-output";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace dv::test
