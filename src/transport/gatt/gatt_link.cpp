#include "transport/gatt/gatt_link.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <iostream>
#include <mutex>
#include <vector>

#include "commands/command_failure.hpp"
#include "transport/commands.hpp"
#include "transport/connection_log.hpp"
#include "transport/device_entry.hpp"
#include "transport/gatt/adapter_wait.hpp"
#include "transport/gatt/device_id_text.hpp"

namespace dv::transport::gatt {
namespace {

using namespace platform::ble;

// What the three tasks of one link share. Values and connection changes arrive on the facility's
// thread and are handed to the link's strand, in order; the strand checks the slot and emits.
struct LinkState : std::enable_shared_from_this<LinkState> {
  LinkState(shell::App& a, ActiveConnection& c, asio::any_io_executor ex) : app(a), connection(c), strand(ex) {}

  shell::App& app;
  ActiveConnection& connection;
  asio::strand<asio::any_io_executor> strand;

  std::mutex mutex;
  std::uint64_t id = 0;     // 0 until the link is stored
  std::vector<Bytes> held;  // values that came before that
  SubscriptionPtr notify;
  SubscriptionPtr watch;
  bool notify_done = false;  // strand only
  bool watch_done = false;   // strand only

  // Facility thread.
  void on_value(Bytes value) {
    std::unique_lock lock(mutex);
    if (id == 0) {
      held.push_back(std::move(value));
      return;
    }
    lock.unlock();
    asio::post(strand, [self = shared_from_this(), value = std::move(value)] { self->deliver(value); });
  }

  // The link is stored under `link_id`: values held until now go out first.
  void start(std::uint64_t link_id) {
    std::lock_guard lock(mutex);
    id = link_id;
    for (auto& value : held)
      asio::post(strand, [self = shared_from_this(), value = std::move(value)] { self->deliver(value); });
    held.clear();
  }

  void deliver(const Bytes& value) {
    if (notify_done) return;
    if (!owns_slot(connection, id)) {
      // The link was replaced or closed: no event carries the old id, and notifications stop.
      notify_done = true;
      drop(notify);
      return;
    }
    emit_connection_data(app, id, value.data(), value.size());
  }

  void disconnected() {
    if (watch_done) return;
    watch_done = true;
    if (end_link(connection, id)) {
      clear_device_list_cache();
      append_connection_log("gatt: 蓝牙连接事件 Disconnected");
      emit_connection_disconnected(app, id);
    }
    drop(watch);
  }

  // Ends a subscription outside the lock: its end waits for the facility's thread, which may be
  // about to take the lock for a value.
  void drop(SubscriptionPtr& which) {
    SubscriptionPtr gone;
    {
      std::lock_guard lock(mutex);
      gone = std::move(which);
    }
  }
};

struct Opened {
  AdapterPtr adapter;
  DevicePtr device;
  CharacteristicPtr characteristic;
};

// Steps 2 to 8 of the connect, and the subscription; blocking. The user's text on failure.
Expected<Opened> open_studio_characteristic(Facility& facility, const std::string& id_text, const GattTimings& timings,
                                            const std::shared_ptr<LinkState>& link) {
  Opened opened;
  opened.adapter = facility.default_adapter();
  if (!opened.adapter) return unexpected(std::string("Failed to access the BT adapter"));
  const auto waited = wait_until_powered(*opened.adapter, timings.step_limit);
  if (!waited) return unexpected("Failed to wait for the BT adapter access: " + waited.error().message);
  if (*waited == Radio::stayed_off)
    return unexpected("Failed to wait for the BT adapter access: Bluetooth stayed off for " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timings.step_limit).count()) +
                      " s");

  const auto parsed = parse_ble_device_id_text(id_text);
  if (!parsed) return unexpected("设备标识解析失败：" + parsed.error().message);
  auto device = facility.open_device(*parsed);
  if (!device) return unexpected("Failed to open the device: " + device.error().message);
  opened.device = *device;
  // The system connects on request only, and knows the services once it has.
  if (auto connected = opened.device->connect(); !connected)
    return unexpected("Failed to connect the device: " + describe(connected.error()));

  auto services = opened.device->services(kStudioServiceUuid);
  if (!services) return unexpected("Failed to find the device services: " + services.error().message);
  auto& found = *services;
  if (found.empty())
    return unexpected(std::string("Failed to connect: Unable to locate the required studio GATT service"));
  auto characteristics = found.front()->characteristics(kStudioCharacteristicUuid);
  if (!characteristics)
    return unexpected("Failed to find the studio service characteristics: " + characteristics.error().message);
  auto& chars = *characteristics;
  if (chars.empty())
    return unexpected(std::string("Failed to connect: Unable to locate the required studio GATT characteristic"));
  opened.characteristic = chars.front();

  // Notifications are on before the connect answers: a link that could never receive is refused.
  std::weak_ptr<LinkState> weak = link;
  auto subscribed = opened.characteristic->subscribe(
      [weak](Bytes value) {
        if (auto l = weak.lock()) l->on_value(std::move(value));
      },
      [weak] {
        if (auto l = weak.lock()) asio::post(l->strand, [l] { l->notify_done = true; });
      });
  if (!subscribed)
    return unexpected("Failed to subscribe to the studio characteristic: " + describe(subscribed.error()));
  link->notify = std::move(*subscribed);

  auto watched = opened.device->watch_connection(
      [weak](bool connected) {
        if (connected) return;
        if (auto l = weak.lock()) asio::post(l->strand, [l] { l->disconnected(); });
      },
      [] {});
  // Without the watch the link still ends at its first failed write.
  if (watched) link->watch = std::move(*watched);
  return opened;
}

// Blocks queued one after the other belong to one byte stream: whatever is already queued goes
// out with the block in hand, cut into writes the characteristic takes whole.
std::vector<Bytes> writes_for(Bytes first, BlockReceiver& queue, std::size_t max_write) {
  while (first.size() < max_write) {
    auto more = queue.try_receive();
    if (!more) break;
    first.insert(first.end(), more->begin(), more->end());
  }
  std::vector<Bytes> writes;
  for (std::size_t at = 0; at < first.size(); at += max_write) {
    const auto end = std::min(first.size(), at + max_write);
    writes.emplace_back(first.begin() + static_cast<long>(at), first.begin() + static_cast<long>(end));
  }
  return writes;
}

Task<void> gatt_write_task(std::shared_ptr<LinkState> link, Runtime& runtime, BlockReceiver queue,
                           CharacteristicPtr characteristic, std::uint64_t id) {
  bool write_failed = false;
  const auto max_write = std::max<std::size_t>(1, characteristic->max_write());
  while (!write_failed) {
    auto block = co_await queue.receive();
    if (!block) break;
    for (auto& piece : writes_for(std::move(*block), queue, max_write)) {
      auto job = [characteristic, piece = std::move(piece)] { return characteristic->write(piece); };
      if (auto written = co_await runtime.blocking(std::move(job)); !written) {
        std::cerr << "ble write failed: " << describe(written.error()) << std::endl;
        write_failed = true;
        break;
      }
    }
  }
  // The watch first, then the notifications; only then the slot.
  co_await asio::post(link->strand, asio::use_awaitable);
  link->watch_done = true;
  link->drop(link->watch);
  link->notify_done = true;
  link->drop(link->notify);
  if (end_link(link->connection, id)) {
    clear_device_list_cache();
    if (write_failed) {
      append_connection_log("gatt: 写失败");
      emit_connection_disconnected(link->app, id);
    }
  }
}

}  // namespace

Task<std::uint64_t> connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, FacilityPtr facility,
                            std::string id_text, GattTimings timings) {
  take_slot(connection);  // ends the old link silently; its writer flushes and ends its tasks
  clear_device_list_cache();

  auto link = std::make_shared<LinkState>(app, connection, co_await asio::this_coro::executor);
  auto job = [facility, id_text = std::move(id_text), timings, link] {
    return open_studio_characteristic(*facility, id_text, timings, link);
  };
  auto opened = co_await runtime.blocking(std::move(job));
  // On failure whatever was subscribed ends with the link state.
  if (!opened) throw CommandFailure(opened.error());
  auto& parts = *opened;

  auto channel = make_block_channel(5);
  const std::uint64_t id = store_link(connection, std::move(channel.writer), std::nullopt);
  clear_device_list_cache();
  link->start(id);
  asio::co_spawn(runtime.executor(),
                 gatt_write_task(link, runtime, std::move(channel.receiver), std::move(parts.characteristic), id),
                 asio::detached);
  co_return id;
}

platform::ble::FacilityPtr gatt_facility() {
  static auto facility = platform::ble::system_facility(GattTimings{}.step_limit);
  return facility;
}

}  // namespace dv::transport::gatt
