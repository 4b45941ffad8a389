#pragma once
// The pages' two Bluetooth LE commands.
#include <string>

#include "core/json.hpp"
#include "core/runtime.hpp"
#include "shell/app.hpp"
#include "transport/active_connection.hpp"

namespace dv::transport {

// The connected keyboards that expose the studio service; rejects with null when discovery fails.
Task<Json> gatt_list_devices(Runtime& runtime);
// Opens the keyboard "id" (an entry of gatt_list_devices) as the active link and answers its id.
Task<Json> gatt_connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, std::string id);

}  // namespace dv::transport
