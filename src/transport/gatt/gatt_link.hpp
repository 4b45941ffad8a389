#pragma once
// The Bluetooth LE link: the keyboard's studio characteristic as the active link, the task that
// forwards its notifications, the one that writes the queued blocks, and the one that watches for
// the device's disconnection.
#include <cstdint>
#include <string>

#include "core/runtime.hpp"
#include "platform/ble.hpp"
#include "shell/app.hpp"
#include "transport/active_connection.hpp"
#include "transport/gatt/studio_service.hpp"

namespace dv::transport::gatt {

// Makes the keyboard named by `id_text` (a device entry's id) the active link and answers its id.
// Notifications are on before the answer; every step that waits for the system gives up after the
// step limit. Rejects with the user's text; the slot stays empty after a rejection.
Task<std::uint64_t> connect(shell::App& app, Runtime& runtime, ActiveConnection& connection,
                            platform::ble::FacilityPtr facility, std::string id_text, GattTimings timings = {});

}  // namespace dv::transport::gatt
