#pragma once
// The real dorvalink-monitor for a benchmark: copied into a temporary folder of its own, serving a
// free loopback port, with "/live" answering before the constructor returns; pinned to `cpus`
// (taskset's list) when given. Killed and its folder removed when destroyed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "monitor/http_client.hpp"

namespace dv::bench {

inline std::uint16_t free_loopback_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

class BenchMonitor {
 public:
  explicit BenchMonitor(const std::string& name, const std::string& cpus = "")
      : dir_(std::filesystem::temp_directory_path() / ("dv-bench-" + name + "-" + std::to_string(::getpid()))),
        port_(free_loopback_port()) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "home");
    fs::copy_file(fs::path(DV_BINARY_DIR) / "monitor/dorvalink-monitor", dir_ / "dorvalink-monitor");
    const std::string env_home = "HOME=" + (dir_ / "home").string();
    const std::string env_port = "DV_MONITOR_PORT=" + std::to_string(port_);
    const std::string env_dev = "DV_MONITOR_DEVICE_ROOT=" + (dir_ / "none").string();
    std::vector<char*> envp{const_cast<char*>(env_home.c_str()), const_cast<char*>(env_port.c_str()),
                            const_cast<char*>(env_dev.c_str()), nullptr};
    std::vector<std::string> args{(dir_ / "dorvalink-monitor").string(), "run"};
    if (!cpus.empty()) args.insert(args.begin(), {"taskset", "-c", cpus});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // taskset is found on the system's own folders: the environment given to the monitor has no PATH.
    const std::string program = cpus.empty() ? args[0] : "/usr/bin/taskset";
    const int spawned = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    // Until the main loop wrote live.json and the service answers with it.
    for (int i = 0; i < 400; ++i) {
      if (monitor::testing::body_of(monitor::testing::get_or_empty(port_, "/live")).size() > 2) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the monitor did not serve /live");
  }
  ~BenchMonitor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchMonitor(const BenchMonitor&) = delete;
  BenchMonitor& operator=(const BenchMonitor&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace dv::bench
