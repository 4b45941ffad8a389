// The share of a page's "/live" polls answered beside local processes that crowd the real
// dorvalink-monitor: a poll every 100 ms, answered when its whole answer came within that period.
// Beside the silent crowds, polls whose request comes in two parts too (the request line, 50 ms,
// then the rest), answered when the answer came within the period after the pause.
// Target: at least 95 % in every case. Arguments: polls per case (default 100).
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_monitor.hpp"
#include "monitor/hostile_clients.hpp"

using namespace std::chrono;
namespace t = dv::monitor::testing;

namespace {

// Polls every 100 ms; how many were answered.
int answered_of(std::uint16_t port, int polls, bool split) {
  const auto pause = [] { std::this_thread::sleep_for(milliseconds(50)); };
  int answered = 0;
  auto next = steady_clock::now();
  for (int p = 0; p < polls; ++p) {
    next += milliseconds(split ? 150 : 100);
    answered += split ? t::poll_live(port, milliseconds(150), pause) : t::poll_live(port, milliseconds(100));
    std::this_thread::sleep_until(next);
  }
  return answered;
}

}  // namespace

int main(int argc, char** argv) {
  const int polls = argc > 1 ? std::atoi(argv[1]) : 100;
  t::raise_open_file_limit();
  dv::bench::BenchMonitor monitor("starvation");
  const struct {
    t::Crowd crowd;
    int count;
    bool split_polls;
  } cases[] = {{t::Crowd::silent, 64, false},
               {t::Crowd::silent, 2000, true},
               {t::Crowd::trickling, 2000, false},
               {t::Crowd::parallel, 200, false},
               {t::Crowd::flooding, 1000, true}};
  std::printf("/live polled every 100 ms, %d polls per case; answered within the period:\n", polls);
  for (const auto& c : cases) {
    t::HostileClients crowd(monitor.port(), c.crowd, c.count);
    for (int i = 0; i < 200 && crowd.connected() < c.count; ++i) std::this_thread::sleep_for(milliseconds(10));
    // Let the crowd settle into its cycle (reconnects, a trickled line a second) before measuring.
    std::this_thread::sleep_for(seconds(2));
    for (const bool split : {false, true}) {
      if (split && !c.split_polls) continue;
      const int answered = answered_of(monitor.port(), polls, split);
      std::printf("  beside %4d %-9s clients, %-13s %3d/%d answered (%.1f %%; target >= 95 %%)\n", c.count,
                  t::crowd_name(c.crowd), split ? "split request:" : "whole request:", answered, polls,
                  100.0 * answered / polls);
    }
  }
  return 0;
}
