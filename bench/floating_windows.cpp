// The floating windows' cost: memory (PSS) of the program with its web processes with the main
// window alone, and with the capsule and its task card open as well (all views share one web
// process), and the time from the capsule's toggle to its page's first call after its first render.
// Median of several runs on an X server of its own. Peer: the main window alone; limit: the
// design notes' ~90–144 MB for every view that would get a web process of its own.
#include "process_memory.hpp"
#include "spawn_program.hpp"
#include "support/private_xvfb.hpp"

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

int web_processes(pid_t pid) {
  int n = 0;
  for (pid_t p : dv::bench::with_descendants(pid)) {
    std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
    std::string name;
    std::getline(comm, name);
    n += name.find("WebKitWebProces") != std::string::npos;
  }
  return n;
}

// Waits until a probe line holding every one of `parts` appears; the time it was first seen.
std::optional<Clock::time_point> wait_line(const fs::path& probe, std::vector<std::string> parts,
                                           std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::ifstream in(probe);
    for (std::string line; std::getline(in, line);)
      if (std::all_of(parts.begin(), parts.end(), [&](const auto& p) { return line.find(p) != std::string::npos; }))
        return Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// The main window's script: after 10 s it marks the toggle, opens the capsule and, once it is
// there, asks for a task card as the capsule's page would.
constexpr const char* kScript = R"js(
(() => {
  const probe = window.webkit.messageHandlers.dvprobe;
  const config = { alwaysOnTop: true, clickThrough: false, showTokens: true, showStates: true, collapsed: false, x: null, y: null };
  setTimeout(async () => {
    probe.postMessage(JSON.stringify({ mark: "toggle" }));
    await window.__DV_IPC__.invoke("floating_toggle", { open: true, config });
    setTimeout(() => window.__DV_IPC__.invoke("floating_update_detail", { detail: {
      revision: 1, frame: { x: 1176, y: 72, width: 276, height: 276 },
      view: { rect: { x: 6, y: 6, width: 264, height: 264 }, visible: true, focusRequested: false,
              model: { slot: 0, harness: "Claude", state: 1, showTokens: true, monitorError: false } } } }), 3000);
  }, 10000);
})();
)js";

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  dv::test::PrivateXvfb x;
  if (!x.running()) {
    std::fprintf(stderr, "bench_floating_windows: Xvfb did not start\n");
    return 2;
  }
  const auto binary = fs::path(DV_BINARY_DIR) / "src" / "dorvalink-studio";
  std::vector<long> alone, together;
  std::vector<double> first_paint;
  std::vector<int> web;
  for (int r = 0; r < runs; ++r) {
    char tmpl[] = "/tmp/dv-bench-floating-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const auto probe = dir / "probe.jsonl";
    const auto script = dir / "script.js";
    std::ofstream(script) << kScript;
    const pid_t pid =
        dv::bench::spawn_program(binary, dir, {"DV_TEST_PROBE=" + probe.string(), "DV_TEST_SCRIPT=" + script.string()});
    if (pid < 0) return 1;
    const auto marked = wait_line(probe, {"\"mark\":\"toggle\""});
    if (!marked) return 1;
    alone.push_back(dv::bench::total_pss_kib(pid));  // the main window after 10 s idle
    const auto painted = wait_line(probe, {"\"probe\":\"reply\"", "\"window\":\"floating\""});
    if (!painted) return 1;
    first_paint.push_back(std::chrono::duration<double, std::milli>(*painted - *marked).count());
    if (!wait_line(probe, {"\"window\":\"floating-detail\"", "\"cmd\":\"floating_detail_action\""})) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    together.push_back(dv::bench::total_pss_kib(pid));
    web.push_back(web_processes(pid));
    dv::bench::stop_program(pid, dir);
    std::printf(
        "run %d: main alone %.1f MB, with capsule and card %.1f MB, toggle to first capsule call %.0f ms, %d web "
        "process(es)\n",
        r + 1, alone.back() / 1024.0, together.back() / 1024.0, first_paint.back(), web.back());
  }
  std::printf("PSS main window alone: median %.1f MB\n", median(alone) / 1024.0);
  std::printf("PSS main window + capsule + card: median %.1f MB (+%.1f MB; %d web process(es))\n",
              median(together) / 1024.0, (median(together) - median(alone)) / 1024.0, median(web));
  std::printf("toggle to the capsule page's first call (after its first render): median %.0f ms over %d runs\n",
              median(first_paint), runs);
  return 0;
}
