// The serial relay from the command dispatcher (called as the UI thread calls it, each block's
// reply awaited before the next, as the page writes) to a pty echo peer and back, against the same
// bytes echoed over a raw pty (the limit) in the same run:
//   throughput (MB/s) of 1,024-byte blocks, and the round trip of one 64-byte block (p50, p99).
//   bench_serial_relay [MB, default 4] [round trips, default 2000]
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "link_peers.hpp"
#include "transport/commands.hpp"
#include "transport/serial/serial_link.hpp"

using namespace dv;
using bench::Clock;

namespace {

using bench::CountingApp;
using bench::EchoPeer;
using bench::Figures;
using bench::percentiles;
using bench::seconds_since;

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
      asio::co_spawn(rt.io(), transport::serial::connect(app, rt, connection, link, peer.path), asio::use_future).get();
  ::close(peer.slave);
  peer.slave = -1;

  CommandContext ctx{app, rt, connection};
  Figures f{};
  const auto start = Clock::now();
  for (std::size_t sent = 0; sent < bytes; sent += 1024) bench::send_block(ctx, frame(id, 1024, 0x5a));
  app.wait_total(bytes);
  f.mb_per_s = static_cast<double>(bytes) / 1e6 / seconds_since(start);

  std::vector<double> samples;
  for (int i = 0; i < trips; ++i) {
    const std::size_t target = app.received() + 64;
    const auto t = Clock::now();
    bench::send_block(ctx, frame(id, 64, 0xab));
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
  const auto raw = bench::raw_pty_echo(bytes, trips);
  const auto ours = relay(bytes, trips);
  std::printf("serial relay, %zu MiB in 1,024-byte blocks, %d round trips of 64 bytes\n", mb, trips);
  std::printf("%-28s %10s %10s %10s\n", "", "MB/s", "p50 us", "p99 us");
  std::printf("%-28s %10.1f %10.1f %10.1f\n", "raw pty echo (limit)", raw.mb_per_s, raw.p50_us, raw.p99_us);
  std::printf("%-28s %10.1f %10.1f %10.1f\n", "dispatch -> link -> echo", ours.mb_per_s, ours.p50_us, ours.p99_us);
  // Throughput wants a ratio near 1 or above it, the round trip one near 1 or below it.
  std::printf("%-28s %10.2f %10.2f %10.2f\n", "ratio (ours / raw)", ours.mb_per_s / raw.mb_per_s,
              ours.p50_us / raw.p50_us, ours.p99_us / raw.p99_us);
  return 0;
}
