// Cold start of the desktop program to its page's first load event, and the memory (PSS) of the
// program with its web processes after 10 s idle. Median of several runs. Needs an X display.
// Peer: the bare GTK + WebKitGTK window of the design notes (≈ 75 + 144 + 29 MB PSS after 4 s).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_memory.hpp"
#include "spawn_program.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using dv::bench::median;
using Clock = std::chrono::steady_clock;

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
    const auto t0 = Clock::now();
    const pid_t pid = dv::bench::spawn_program(binary, dir, {"DV_TEST_PROBE=" + probe.string()});
    if (pid < 0) return 1;
    bool loaded = false;
    while (!loaded && Clock::now() - t0 < std::chrono::seconds(60)) {
      std::ifstream in(probe);
      for (std::string line; std::getline(in, line);) loaded |= line.find("\"probe\":\"load\"") != std::string::npos;
      if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    start_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long total = dv::bench::total_pss_kib(pid);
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
