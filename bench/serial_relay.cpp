// The serial relay from the command dispatcher (called as the UI thread calls it, each block's
// reply awaited before the next, as the page writes) to a pty echo peer and back, against the same
// bytes echoed over a raw pty (the limit) in the same run, the two taking turns:
//   throughput (MB/s) of 1,024-byte blocks, and the round trip of one 64-byte block (p50, p99).
//   bench_serial_relay [MB, default 4] [round trips, default 2000] [all|raw|handed|ours, default all]
// (one side alone is for profiling it). The raw echo read on a second thread shows what the one
// hand-over from the link's reader to the thread that writes costs by itself.
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "link_peers.hpp"
#include "transport/commands.hpp"
#include "transport/serial/serial_link.hpp"

using namespace dv;
using bench::Clock;

namespace {

using bench::seconds_since;

shell::Bytes frame(std::uint64_t id, std::size_t size, std::uint8_t fill) {
  shell::Bytes b(8 + size, fill);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
  return b;
}

// Our relay: blocks go in through the dispatcher and come back as "connection_data".
class OurRelay : public bench::RelaySide {
 public:
  OurRelay() : link_(transport::serial::system_facilities()) {
    link_.offered_ports.insert(peer_.path);
    id_ = asio::co_spawn(runtime_.io(), transport::serial::connect(app_, runtime_, connection_, link_, peer_.path),
                         asio::use_future)
              .get();
    ::close(peer_.slave);
    peer_.slave = -1;
  }
  ~OurRelay() override { transport::release_active_connection(app_, connection_); }

  double stream(std::size_t bytes) override {
    const std::size_t target = app_.received() + bytes;
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < bytes; sent += 1024) bench::send_block(context_, frame(id_, 1024, 0x5a));
    app_.wait_total(target);
    return seconds_since(start);
  }

  double round_trip() override {
    const std::size_t target = app_.received() + 64;
    const auto t = Clock::now();
    bench::send_block(context_, frame(id_, 64, 0xab));
    app_.wait_total(target);
    return seconds_since(t) * 1e6;
  }

 private:
  bench::EchoPeer peer_;
  Runtime runtime_{4, 2};
  bench::CountingApp app_;
  transport::ActiveConnection connection_;
  transport::serial::DeviceLink link_;
  CommandContext context_{app_, runtime_, connection_};
  std::uint64_t id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 4;
  const int trips = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const std::string_view sides = argc > 3 ? argv[3] : "all";
  const std::size_t bytes = mb * 1024 * 1024;
  std::unique_ptr<bench::RawEcho> raw;
  std::unique_ptr<bench::HandedEcho> handed;
  std::unique_ptr<OurRelay> ours;
  std::vector<bench::RelaySide*> turns;
  if (sides == "all" || sides == "raw") turns.push_back((raw = std::make_unique<bench::RawEcho>()).get());
  if (sides == "all" || sides == "handed") turns.push_back((handed = std::make_unique<bench::HandedEcho>()).get());
  if (sides == "all" || sides == "ours") turns.push_back((ours = std::make_unique<OurRelay>()).get());
  if (turns.empty()) {
    std::fprintf(stderr, "bench_serial_relay: sides are all, raw, handed or ours\n");
    return 2;
  }
  const auto figures = bench::take_turns(turns, bytes, trips);
  const auto row = [](const char* name, const bench::Figures& f) {
    std::printf("%-28s %10.1f %10.1f %10.1f\n", name, f.mb_per_s, f.p50_us, f.p99_us);
  };
  // Throughput wants a ratio near 1 or above it, the round trip one near 1 or below it.
  const auto ratio = [](const char* name, const bench::Figures& o, const bench::Figures& r) {
    std::printf("%-28s %10.2f %10.2f %10.2f\n", name, o.mb_per_s / r.mb_per_s, o.p50_us / r.p50_us,
                o.p99_us / r.p99_us);
  };
  std::printf(
      "serial relay, %zu MiB in 1,024-byte blocks, %d round trips of 64 bytes, in 32 rounds (MB/s: their median)\n", mb,
      trips);
  std::printf("%-28s %10s %10s %10s\n", "", "MB/s", "p50 us", "p99 us");
  std::size_t next = 0;
  if (raw) row("raw pty echo (limit)", figures[next++]);
  if (handed) row("raw, read on a 2nd thread", figures[next++]);
  if (ours) row("dispatch -> link -> echo", figures[next++]);
  if (sides != "all") return 0;
  ratio("ratio (ours / raw)", figures[2], figures[0]);
  ratio("ratio (ours / 2nd thread)", figures[2], figures[1]);
  return 0;
}
