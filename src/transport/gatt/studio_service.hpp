#pragma once
// The keyboard's Bluetooth LE service for its configuration bytes, and the time rules of the
// Bluetooth device list and link.
#include <chrono>

#include "platform/ble.hpp"

namespace dv::transport::gatt {

inline constexpr const char* kStudioServiceUuid = "00000000-0196-6107-c967-c5cfb1c2482a";
inline constexpr const char* kStudioCharacteristicUuid = "00000001-0196-6107-c967-c5cfb1c2482a";

struct GattTimings {
  // The device list: how long the radio may take to come on, then how long devices are collected.
  std::chrono::milliseconds adapter_wait{2000};
  std::chrono::milliseconds collection_window{2000};
  // A connect step that waits for the system (the radio, the device's connection) gives up after this.
  std::chrono::milliseconds step_limit{15000};
};

// The system's Bluetooth stack for the device link, with the step limit on every call.
platform::ble::FacilityPtr gatt_facility();

}  // namespace dv::transport::gatt
