// The Bluetooth LE link from the command layer to an echoing keyboard on the fake BlueZ (a private
// dbus-daemon, writes with response, answers as notifications cut to the attribute size) against
// the serial link to a pty echo peer in the same run: the round trip of a small request frame and
// of a keymap-sized one (p50, p99).
//   bench_gatt_relay [round trips, default 200] [large frame bytes, default 16384]
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fake_bluez.hpp"
#include "link_peers.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"
#include "transport/commands.hpp"
#include "transport/gatt/device_id_text.hpp"
#include "transport/gatt/gatt_link.hpp"
#include "transport/serial/serial_link.hpp"

using namespace dv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSmall = 64;
constexpr std::uint16_t kMtu = 247;

using bench::CountingApp;
using bench::EchoPeer;

// All in milliseconds. round_trips fills the members by position, so their order must match its
// return statement.
struct Figures {
  double small_p50_ms, small_p99_ms, large_p50_ms, large_p99_ms;
};

// The first 8 bytes carry the connection id, lowest byte first: id 0x0102 gives 02 01 and six
// zeros. The size bytes after them are all 0x5a, so the block is 8 bytes longer than size.
shell::Bytes frame(std::uint64_t id, std::size_t size) {
  shell::Bytes b(8 + size, 0x5a);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
  return b;
}

// Needs at least one sample. With 200 sorted samples p50 is index 100 and p99 index 198, the
// second largest; with 20 samples p99 is index 19, simply the slowest trip.
std::pair<double, double> percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Shared by both links, so they are measured by the same steps. Takes an already connected id and
// releases the connection before returning, while the caller's peer still exists.
Figures round_trips(Runtime& rt, CountingApp& app, transport::ActiveConnection& connection, std::uint64_t id, int trips,
                    std::size_t large) {
  CommandContext ctx{app, rt, connection};
  const auto measure = [&](std::size_t size, int n) {
    std::vector<double> samples;
    for (int i = 0; i < n; ++i) {
      // Read before sending, because the echo may begin to arrive before send_block returns. Only
      // size bytes are awaited, without the 8 of the id. Each trip ends before the next starts, so
      // one frame is under way at a time.
      const std::size_t target = app.received() + size;
      const auto t = Clock::now();
      bench::send_block(ctx, frame(id, size));
      app.wait_total(target);
      samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return percentiles(samples);
  };
  const auto [s50, s99] = measure(kSmall, trips);
  // Large frames get a tenth of the trips but no fewer than 10: 200 trips give 20, and 50 still
  // give 10.
  const auto [l50, l99] = measure(large, std::max(10, trips / 10));
  transport::release_active_connection(app, connection);
  return {s50, s99, l50, l99};
}

Figures serial(int trips, std::size_t large) {
  EchoPeer peer;
  Runtime rt(4, 2);
  CountingApp app;
  transport::ActiveConnection connection;
  transport::serial::DeviceLink link(transport::serial::system_facilities());
  link.offered_ports.insert(peer.path);
  // The coroutine runs on the runtime's threads while this one blocks in get(), which also
  // rethrows a failure to connect.
  const std::uint64_t id =
      asio::co_spawn(rt.io(), transport::serial::connect(app, rt, connection, link, peer.path), asio::use_future).get();
  ::close(peer.slave);
  // Our own slave descriptor stays open until the link has opened the port, since on Linux reads
  // from a pty's master fail while no slave is open. The -1 marks it as closed.
  peer.slave = -1;
  return round_trips(rt, app, connection, id, trips, large);
}

Figures bluetooth(int trips, std::size_t large) {
  test::TempDir home;
  ::setenv("APPDATA", home.path.c_str(), 1);  // the link's connection log
  // Locals are destroyed in reverse order, so the connection, app and runtime declared further
  // down go before the fake BlueZ and the bus they talk to.
  test::PrivateBus bus;
  fake_bluez::FakeBluez fake(bus.address());
  const auto adapter = fake.add_adapter();
  const auto device = fake.add_device(
      adapter, {"C0:FF:EE:00:00:01", "Dorvalink K60", true, true, {transport::gatt::kStudioServiceUuid}});
  const auto characteristic =
      fake.add_characteristic(fake.add_service(device, transport::gatt::kStudioServiceUuid),
                              {transport::gatt::kStudioCharacteristicUuid, {"write", "notify"}, kMtu});
  // The keyboard answers each write with the same bytes, as notifications of the attribute size.
  fake.on_write([&](const std::string& c, const fake_bluez::Bytes& value) {
    if (c != characteristic) return;
    // A notification spends 3 bytes of the attribute size on its header, which leaves 244 of 247
    // for data: a value of 500 bytes goes back as 244, 244 and 12.
    for (std::size_t at = 0; at < value.size(); at += kMtu - 3)
      fake.notify(
          characteristic,
          fake_bluez::Bytes(value.begin() + static_cast<std::ptrdiff_t>(at),
                            value.begin() + static_cast<std::ptrdiff_t>(std::min(value.size(), at + kMtu - 3))));
  });
  Runtime rt(4, 2);
  CountingApp app;
  transport::ActiveConnection connection;
  const std::uint64_t id =
      asio::co_spawn(
          rt.io(),
          transport::gatt::connect(app, rt, connection, platform::ble::system_facility(std::chrono::seconds(15)),
                                   transport::gatt::ble_device_id_text(device)),
          asio::use_future)
          .get();
  // Kept in a variable so that APPDATA stays set until the round trips and the release of the
  // connection are over.
  const auto f = round_trips(rt, app, connection, id, trips, large);
  ::unsetenv("APPDATA");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int trips = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::size_t large = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 16384;
  // The links run one after the other: serial has torn down its runtime and peer before the
  // Bluetooth side starts, so they do not compete for the processor.
  const auto pty = serial(trips, large);
  const auto ble = bluetooth(trips, large);
  // The count of large frames repeats the formula in round_trips; change both together.
  std::printf("round trips through the command layer to an echoing peer: %d of %zu bytes, %d of %zu bytes\n", trips,
              kSmall, std::max(10, trips / 10), large);
  std::printf("%-36s %10s %10s %10s %10s\n", "", "small p50", "small p99", "large p50", "large p99");
  // Eight characters of number plus "ms" fill the ten-wide columns of the heading.
  const auto row = [](const char* name, const Figures& f) {
    std::printf("%-36s %8.2fms %8.2fms %8.2fms %8.2fms\n", name, f.small_p50_ms, f.small_p99_ms, f.large_p50_ms,
                f.large_p99_ms);
  };
  row("serial link -> pty echo", pty);
  row("Bluetooth link -> fake BlueZ echo", ble);
  return 0;
}
