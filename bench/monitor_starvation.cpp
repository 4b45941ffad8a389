// The share of a page's "/live" polls answered beside local processes that crowd the real
// dorvalink-monitor: a poll every 100 ms, answered when its whole answer came within that period.
// Target: at least 95 % in every case. Arguments: polls per case (default 100).
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_monitor.hpp"
#include "monitor/hostile_clients.hpp"

using namespace std::chrono;
namespace t = dv::monitor::testing;

int main(int argc, char** argv) {
  const int polls = argc > 1 ? std::atoi(argv[1]) : 100;
  t::raise_open_file_limit();
  dv::bench::BenchMonitor monitor("starvation");
  const struct {
    t::Crowd crowd;
    int count;
  } cases[] = {
      {t::Crowd::silent, 64}, {t::Crowd::silent, 2000}, {t::Crowd::trickling, 2000}, {t::Crowd::parallel, 200}};
  std::printf("/live polled every 100 ms, %d polls per case; answered within the period:\n", polls);
  for (const auto& c : cases) {
    t::HostileClients crowd(monitor.port(), c.crowd, c.count);
    for (int i = 0; i < 200 && crowd.connected() < c.count; ++i) std::this_thread::sleep_for(milliseconds(10));
    // Let the crowd settle into its cycle (reconnects, a trickled line a second) before measuring.
    std::this_thread::sleep_for(seconds(2));
    int answered = 0;
    auto next = steady_clock::now();
    for (int p = 0; p < polls; ++p) {
      next += milliseconds(100);
      answered += t::poll_live(monitor.port(), milliseconds(100));
      std::this_thread::sleep_until(next);
    }
    std::printf("  beside %4d %-9s clients: %3d/%d answered (%.1f %%; target >= 95 %%)\n", c.count,
                t::crowd_name(c.crowd), answered, polls, 100.0 * answered / polls);
  }
  return 0;
}
