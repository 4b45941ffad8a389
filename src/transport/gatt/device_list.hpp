#pragma once
// The Bluetooth LE device list: connected keyboards that expose the studio service.
#include <optional>
#include <vector>

#include "platform/ble.hpp"
#include "transport/device_entry.hpp"
#include "transport/gatt/studio_service.hpp"

namespace dv::transport::gatt {

// The default adapter once its radio is on, waiting up to `limit` for that; null when there is no
// adapter or the radio stayed off. A failure to read the radio state does not stop the listing.
platform::ble::AdapterPtr wait_adapter_available(platform::ble::Facility& facility, std::chrono::milliseconds limit);

// The entries for the connection dialog: first the connected devices whose services name the studio
// service, then those the scan reports within the collection window; each device once. None when the
// connected devices cannot be listed. Blocks for the adapter wait and the window.
std::optional<std::vector<DeviceEntry>> list_studio_devices(platform::ble::Facility& facility,
                                                            const GattTimings& timings = {});

}  // namespace dv::transport::gatt
