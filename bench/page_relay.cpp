// The serial relay as the page sees it: the real program's main window opens a pty echo peer
// through the native serial link and relays blocks from page code (bench/scripts/page_relay.js),
// against the same bytes echoed over a raw pty in the same run. Needs an X display.
//   bench_page_relay [MB, default 4] [round trips, default 1000]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "link_peers.hpp"
#include "spawn_program.hpp"

namespace fs = std::filesystem;
using dv::bench::Clock;

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 4;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_page_relay: needs DISPLAY (run under xvfb-run)\n");
    return 2;
  }
  const std::size_t bytes = mb * 1024 * 1024;
  const auto raw = dv::bench::raw_pty_echo(bytes, trips);

  dv::bench::EchoPeer peer;
  char tmpl[] = "/tmp/dv-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const auto probe = dir / "probe.jsonl";
  const auto script = dir / "page_relay.js";
  {
    std::ifstream in(fs::path(DV_SOURCE_DIR) / "bench/scripts/page_relay.js");
    std::ofstream out(script);
    out << "window.__dvRelay = " << dv::Json{{"port", peer.path}, {"bytes", bytes}, {"trips", trips}}.dump() << ";\n"
        << in.rdbuf();
  }
  const pid_t pid = dv::bench::spawn_program(fs::path(DV_BINARY_DIR) / "src" / "dorvalink-studio", dir,
                                             {"DV_TEST_PROBE=" + probe.string(), "DV_TEST_SCRIPT=" + script.string()},
                                             {"--serial-port", peer.path});
  if (pid < 0) return 1;
  std::optional<dv::Json> result;
  const auto t0 = Clock::now();
  while (!result && Clock::now() - t0 < std::chrono::seconds(300)) {
    std::ifstream in(probe);
    for (std::string line; std::getline(in, line);) {
      auto j = dv::Json::parse(line, nullptr, false);
      if (j.is_object() && (j.value("step", "") == "relay" || j.value("step", "") == "failed")) result = j;
    }
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  dv::bench::stop_program(pid, dir);
  if (!result || result->value("step", "") != "relay") {
    std::fprintf(stderr, "bench_page_relay: no result: %s\n", result ? result->dump().c_str() : "timed out");
    return 1;
  }
  const double mb_per_s = (*result)["mbPerS"], p50 = (*result)["p50Us"], p99 = (*result)["p99Us"];
  std::printf("serial relay from the page, %zu MiB in 1,024-byte blocks, %d round trips of 64 bytes\n", mb, trips);
  std::printf("%-28s %10s %10s %10s\n", "", "MB/s", "p50 us", "p99 us");
  std::printf("%-28s %10.1f %10.1f %10.1f\n", "raw pty echo (limit)", raw.mb_per_s, raw.p50_us, raw.p99_us);
  std::printf("%-28s %10.1f %10.1f %10.1f\n", "page -> program -> echo", mb_per_s, p50, p99);
  std::printf("%-28s %10.2f %10.2f %10.2f\n", "ratio (ours / raw)", mb_per_s / raw.mb_per_s, p50 / raw.p50_us,
              p99 / raw.p99_us);
  // What one block's reply costs at least: a command the UI thread answers on the spot.
  std::printf("bare command round trip from the page: %.1f us\n", (*result)["callUs"].get<double>());
  return 0;
}
