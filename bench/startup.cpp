// Cold start of the desktop program to its page's first load event, and the memory (PSS) of the
// program with its web processes after 10 s idle. Median of several runs. Needs an X display.
// Peer: the bare GTK + WebKitGTK window of the design notes (≈ 75 + 144 + 29 MB PSS after 4 s).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

std::vector<pid_t> with_descendants(pid_t root) {
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& e : fs::directory_iterator("/proc")) {
      const auto name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string s((std::istreambuf_iterator<char>(stat)), {});
      const auto close = s.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(s.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      if (ppid == out[i]) out.push_back(std::stoi(name));
    }
  return out;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_startup: needs DISPLAY (run under xvfb-run)\n");
    return 2;
  }
  const auto binary = fs::path(DV_BINARY_DIR) / "src" / "dorvalink-studio";
  std::vector<double> start_ms;
  std::vector<long> pss;
  for (int r = 0; r < runs; ++r) {
    char tmpl[] = "/tmp/dv-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const auto probe = dir / "probe.jsonl";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const char* k : {"APPDATA=", "LOCALAPPDATA=", "HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
      env.push_back(k + (dir / "home").string());
    env.push_back("DV_TEST_PROBE=" + probe.string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string bin = binary.string();
    char* args[] = {bin.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const auto t0 = Clock::now();
    if (posix_spawn(&pid, args[0], &actions, nullptr, args, envp.data()) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    bool loaded = false;
    while (!loaded && Clock::now() - t0 < std::chrono::seconds(60)) {
      std::ifstream in(probe);
      for (std::string line; std::getline(in, line);) loaded |= line.find("\"probe\":\"load\"") != std::string::npos;
      if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    start_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long total = 0;
    for (pid_t p : with_descendants(pid)) total += pss_kib(p);
    pss.push_back(total);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    std::printf("run %d: first load %.0f ms, PSS %.1f MB\n", r + 1, start_ms.back(), total / 1024.0);
  }
  std::printf("cold start to first page load: median %.0f ms over %d runs\n", median(start_ms), runs);
  std::printf("PSS of program + web processes after 10 s idle: median %.1f MB (peer: bare WebKitGTK window ~248 MB)\n",
              median(pss) / 1024.0);
  return 0;
}
