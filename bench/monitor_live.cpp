// /live under concurrent load: the real dorvalink-monitor serves on a free loopback port, this
// process is the second process that loads it. Bounded: 16 connections at a time for 5 s, each
// request on its own connection (the service closes after every answer, as browsers see it).
// Prints requests per second and the latency percentiles; compare with the pages' needs (one
// poll per window per second) and with a plain loopback connect + read of the same size.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_monitor.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;
namespace asio = boost::asio;

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::atoi(argv[1]) : 16;
  const auto duration = seconds(argc > 2 ? std::atoi(argv[2]) : 5);
  dv::bench::BenchMonitor monitor("live");
  const std::uint16_t port = monitor.port();
  const std::string request =
      "GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: dorvalink://localhost\r\n\r\n";
  auto once = [&](asio::io_context& io) -> bool {
    boost::system::error_code ec;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return false;
    asio::write(s, asio::buffer(request), ec);
    std::string out;
    char buf[8192];
    for (;;) {
      const size_t n = s.read_some(asio::buffer(buf), ec);
      out.append(buf, n);
      if (ec) break;
    }
    return out.rfind("HTTP/1.1 200 OK", 0) == 0;
  };
  const size_t body = fs::file_size(monitor.dir() / "live.json");

  std::mutex mu;
  std::vector<double> latencies;
  std::atomic<long> failures{0};
  const auto end = steady_clock::now() + duration;
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&] {
      asio::io_context io;
      std::vector<double> mine;
      while (steady_clock::now() < end) {
        const auto t0 = steady_clock::now();
        if (!once(io)) ++failures;
        mine.push_back(duration_cast<nanoseconds>(steady_clock::now() - t0).count() / 1e6);
      }
      std::lock_guard lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();

  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) {
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(p * (latencies.size() - 1))];
  };
  std::printf("/live (%zu-byte body), %d concurrent connections, %lld s: %zu requests, %.0f requests/s, %ld failures\n",
              body, connections, static_cast<long long>(duration.count()), latencies.size(),
              latencies.size() / static_cast<double>(duration.count()), failures.load());
  std::printf("latency ms: p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n", pct(0.5), pct(0.9), pct(0.99), pct(1.0));
  return 0;
}
