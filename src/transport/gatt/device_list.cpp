/*
 * Builds the Bluetooth list in one loop fed by two sources: the devices the adapter already knows,
 * drained first, then a queue that the scan's callbacks fill from another thread. Devices from
 * both go through the same tests for a repeated id, the studio service and a live connection. The
 * loop ends when the collection window closes or the scan cannot start or stops.
 */
#include "transport/gatt/device_list.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>

#include "transport/gatt/adapter_wait.hpp"
#include "transport/gatt/device_id_text.hpp"

namespace dv::transport::gatt {

using namespace platform::ble;

AdapterPtr wait_adapter_available(Facility& facility, std::chrono::milliseconds limit) {
  auto adapter = facility.default_adapter();
  if (!adapter) return nullptr;
  auto waited = wait_until_powered(*adapter, limit);
  if (waited && *waited == Radio::stayed_off) return nullptr;
  return adapter;  // on, or its state unreadable: listing goes on all the same
}

namespace {

bool offers_studio_service(Device& device) {
  const auto services = device.known_services();
  return std::find(services.begin(), services.end(), kStudioServiceUuid) != services.end();
}

// Devices from the scan, handed over from the facility's thread.
struct ScanQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<DevicePtr> devices;
  bool ended = false;
};

}  // namespace

// No adapter, or a radio that stayed off, gives an empty list and not nullopt, so the caller can
// tell "nothing to show" from a failed discovery.
std::optional<std::vector<DeviceEntry>> list_studio_devices(Facility& facility, const GattTimings& timings) {
  auto adapter = wait_adapter_available(facility, timings.adapter_wait);
  if (!adapter) return std::vector<DeviceEntry>{};

  auto known = adapter->devices();
  if (!known) {
    std::cerr << "Bluetooth device discovery failed: " << describe(known.error()) << std::endl;
    return std::nullopt;
  }
  std::deque<DevicePtr> connected;
  for (auto& device : *known)
    if (device->is_connected() && offers_studio_service(*device)) connected.push_back(device);

  // The window opens after the adapter wait, so with the default timings the two waits can add up
  // to about 4000 ms.
  const auto window_end = std::chrono::steady_clock::now() + timings.collection_window;
  auto queue = std::make_shared<ScanQueue>();
  // Held outside the loop so that the scan keeps running between rounds and its subscription is
  // released on return.
  std::optional<SubscriptionPtr> scan;  // starts once the connected devices have been taken

  std::vector<DeviceEntry> entries;
  std::set<std::string> handled;
  for (;;) {
    // Checked for the known devices too, so a long list of them is also cut off when the window
    // closes.
    if (std::chrono::steady_clock::now() >= window_end) break;
    DevicePtr device;
    if (!connected.empty()) {
      device = connected.front();
      connected.pop_front();
    } else {
      if (!scan) {
        auto started = adapter->discover(
            kStudioServiceUuid,
            [queue](DevicePtr found) {
              std::lock_guard lock(queue->mutex);
              queue->devices.push_back(std::move(found));
              queue->cv.notify_all();
            },
            [queue] {
              std::lock_guard lock(queue->mutex);
              queue->ended = true;
              queue->cv.notify_all();
            });
        if (!started) break;  // no scan: what we have is the list
        scan = std::move(*started);
      }
      std::unique_lock lock(queue->mutex);
      // `ended` is part of the condition so that a stopped scan wakes the loop at once. The next
      // line looks only at the queue, so devices reported before the stop are still handled.
      queue->cv.wait_until(lock, window_end, [&] { return !queue->devices.empty() || queue->ended; });
      if (queue->devices.empty()) break;  // window over, or the scan stopped
      device = queue->devices.front();
      queue->devices.pop_front();
    }
    // The same keyboard can come from both sources, and a scan reports it at every advertisement.
    if (!handled.insert(device->id()).second) continue;
    // The id is already in `handled`, so a device turned down from here on is not looked at again
    // during this call.
    if (!offers_studio_service(*device)) continue;
    if (!device->is_connected()) {
      std::cout << "Device isn't connected: " << device->id() << std::endl;
      continue;
    }
    auto name = device->name();
    const std::string label = name ? *name : "Unknown";
    // The id goes out in its text form, which gatt::connect parses back when the page picks this
    // entry.
    entries.push_back({label, ble_device_id_text(device->id()), "other", std::nullopt, false});
  }
  return entries;
}

}  // namespace dv::transport::gatt
