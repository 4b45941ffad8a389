// The web process's memory across language switches: the program's main window switches its language
// through the options menu 60 times (bench/scripts/language_switch.js), and its web process's
// anonymous memory (what the process wrote itself, which no other WebKit process shares) and PSS are
// read after the 10th and the 60th switch, once the process has had a second to settle. Peer: the
// figure after the 10th switch; limit: the 60th within 10 MB of it.
//   xvfb-run -a dbus-run-session bench_language_switch [runs, default 3]
#include "process_memory.hpp"
#include "spawn_program.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using dv::bench::median;
using Clock = std::chrono::steady_clock;

namespace {

struct Memory {
  double anon_mb = 0, pss_mb = 0;
};

// The web process's figures, summed over every WebKitWebProcess of the program.
Memory web_memory(pid_t pid) {
  Memory m;
  for (const auto& [name, kib] : dv::bench::pss_kib_by_name(pid, "Anonymous:"))
    if (name.starts_with("WebKitWebProces")) m.anon_mb += kib / 1024.0;
  for (const auto& [name, kib] : dv::bench::pss_kib_by_name(pid))
    if (name.starts_with("WebKitWebProces")) m.pss_mb += kib / 1024.0;
  return m;
}

enum class Report { none, switched, failed };

Report reported(const fs::path& probe, int n) {
  std::ifstream in(probe);
  const std::string want = "\"n\":" + std::to_string(n) + ",";
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"failed\"") != std::string::npos) {
      std::fprintf(stderr, "the page failed: %s\n", line.c_str());
      return Report::failed;
    }
    if (line.find(want) != std::string::npos) return Report::switched;
  }
  return Report::none;
}

// Waits for the n-th switch (at most 120 s), then a second, and reads the memory.
std::optional<Memory> after_switch(pid_t pid, const fs::path& probe, int n) {
  const auto t0 = Clock::now();
  for (Report r; (r = reported(probe, n)) != Report::switched;) {
    if (r == Report::failed || Clock::now() - t0 > std::chrono::seconds(120)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return web_memory(pid);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_language_switch: needs DISPLAY (run under xvfb-run)\n");
    return 2;
  }
  const fs::path program = fs::path(DV_BINARY_DIR) / "src" / "dorvalink-studio";
  std::vector<double> anon10, anon60, growth, pss10, pss60;
  for (int r = 0; r < runs; ++r) {
    char tmpl[] = "/tmp/dv-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const auto probe = dir / "probe.jsonl";
    const pid_t pid = dv::bench::spawn_program(
        program, dir,
        {"DV_TEST_PROBE=" + probe.string(),
         "DV_TEST_SCRIPT=" + (fs::path(DV_SOURCE_DIR) / "bench/scripts/language_switch.js").string()});
    if (pid < 0) return 1;
    const auto at10 = after_switch(pid, probe, 10);
    const auto at60 = at10 ? after_switch(pid, probe, 60) : std::nullopt;
    dv::bench::stop_program(pid, dir);
    if (!at10 || !at60) {
      std::fprintf(stderr, "run %d: the switches did not finish within 120 s\n", r + 1);
      return 1;
    }
    anon10.push_back(at10->anon_mb);
    anon60.push_back(at60->anon_mb);
    growth.push_back(at60->anon_mb - at10->anon_mb);
    pss10.push_back(at10->pss_mb);
    pss60.push_back(at60->pss_mb);
    std::printf(
        "run %d: web process anonymous memory %.1f MB after 10 switches, %.1f MB after 60 (%+.1f); PSS %.1f -> %.1f "
        "MB\n",
        r + 1, at10->anon_mb, at60->anon_mb, growth.back(), at10->pss_mb, at60->pss_mb);
  }
  std::printf(
      "median of %d runs: anonymous memory %.1f MB after 10 switches (peer), %.1f MB after 60: %+.1f MB (limit +10); "
      "PSS %.1f -> %.1f MB\n",
      runs, median(anon10), median(anon60), median(growth), median(pss10), median(pss60));
  return 0;
}
