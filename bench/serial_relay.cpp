// The serial relay from the command layer to a pty echo peer and back, against the same bytes
// echoed over a raw pty (the limit) in the same run:
//   throughput (MB/s) of 1,024-byte blocks, and the round trip of one 64-byte block (p50, p99).
//   bench_serial_relay [MB, default 4] [round trips, default 2000]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "link_peers.hpp"
#include "main/command_failure.hpp"
#include "transport/commands.hpp"
#include "transport/serial/serial_link.hpp"

using namespace dv;
using Clock = std::chrono::steady_clock;

namespace {

using bench::CountingApp;
using bench::EchoPeer;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Figures {
  double mb_per_s;
  double p50_us, p99_us;
};

void percentiles(std::vector<double>& samples, Figures& f) {
  std::sort(samples.begin(), samples.end());
  f.p50_us = samples[samples.size() / 2];
  f.p99_us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

Figures raw_pty(std::size_t bytes, int trips) {
  EchoPeer peer;
  Figures f{};
  const int fd = peer.slave;
  // Reads of 1,024 bytes, as the link's reader makes them.
  std::vector<std::uint8_t> block(1024, 0x5a), back(1024);
  const auto start = Clock::now();
  std::thread reader([&] {
    std::size_t got = 0;
    while (got < bytes) {
      const ssize_t n = ::read(fd, back.data(), back.size());
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
  });
  for (std::size_t sent = 0; sent < bytes; sent += block.size())
    if (::write(fd, block.data(), block.size()) < 0) break;
  reader.join();
  f.mb_per_s = static_cast<double>(bytes) / 1e6 / seconds_since(start);

  std::vector<double> samples;
  std::vector<std::uint8_t> small(64, 0xab);
  for (int i = 0; i < trips; ++i) {
    const auto t = Clock::now();
    if (::write(fd, small.data(), small.size()) < 0) break;
    for (std::size_t got = 0; got < small.size();) {
      const ssize_t n = ::read(fd, back.data(), small.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    samples.push_back(seconds_since(t) * 1e6);
  }
  percentiles(samples, f);
  return f;
}

shell::Bytes frame(std::uint64_t id, std::size_t size, std::uint8_t fill) {
  shell::Bytes b(8 + size, fill);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
  return b;
}

Figures relay(std::size_t bytes, int trips) {
  EchoPeer peer;
  Runtime rt(4, 2);
  CountingApp app;
  transport::ActiveConnection connection;
  transport::serial::DeviceLink link(transport::serial::system_facilities());
  link.offered_ports.insert(peer.path);
  const std::uint64_t id =
      asio::co_spawn(rt.io(), transport::serial::connect(app, connection, link, peer.path), asio::use_future).get();
  ::close(peer.slave);
  peer.slave = -1;

  Figures f{};
  const auto start = Clock::now();
  asio::co_spawn(
      rt.io(),
      [&]() -> Task<void> {
        for (std::size_t sent = 0; sent < bytes; sent += 1024)
          co_await transport::transport_send_data(connection, frame(id, 1024, 0x5a));
      },
      asio::use_future)
      .get();
  app.wait_total(bytes);
  f.mb_per_s = static_cast<double>(bytes) / 1e6 / seconds_since(start);

  std::vector<double> samples;
  for (int i = 0; i < trips; ++i) {
    const std::size_t target = app.received() + 64;
    const auto t = Clock::now();
    asio::co_spawn(rt.io(), transport::transport_send_data(connection, frame(id, 64, 0xab)), asio::use_future).get();
    app.wait_total(target);
    samples.push_back(seconds_since(t) * 1e6);
  }
  percentiles(samples, f);
  transport::release_active_connection(app, connection);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 4;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::size_t bytes = mb * 1024 * 1024;
  const auto raw = raw_pty(bytes, trips);
  const auto ours = relay(bytes, trips);
  std::printf("serial relay, %zu MiB in 1,024-byte blocks, %d round trips of 64 bytes\n", mb, trips);
  std::printf("%-28s %10s %10s %10s\n", "", "MB/s", "p50 us", "p99 us");
  std::printf("%-28s %10.1f %10.1f %10.1f\n", "raw pty echo (limit)", raw.mb_per_s, raw.p50_us, raw.p99_us);
  std::printf("%-28s %10.1f %10.1f %10.1f\n", "command -> link -> echo", ours.mb_per_s, ours.p50_us, ours.p99_us);
  // Throughput wants a ratio near 1 or above it, the round trip one near 1 or below it.
  std::printf("%-28s %10.2f %10.2f %10.2f\n", "ratio (ours / raw)", ours.mb_per_s / raw.mb_per_s,
              ours.p50_us / raw.p50_us, ours.p99_us / raw.p99_us);
  return 0;
}
