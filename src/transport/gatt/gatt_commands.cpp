/*
 * Answers the pages' Bluetooth commands: listing runs through runtime.blocking because it can wait
 * for seconds, while connecting is left to gatt::connect.
 */
#include "transport/gatt/gatt_commands.hpp"

#include "commands/command_failure.hpp"
#include "transport/gatt/device_list.hpp"
#include "transport/gatt/gatt_link.hpp"

namespace dv::transport {

Task<Json> gatt_list_devices(Runtime& runtime) {
  auto job = [] { return gatt::list_studio_devices(*gatt::gatt_facility()); };
  auto entries = co_await runtime.blocking(std::move(job));
  // Only nullopt rejects; an empty list is answered as [].
  if (!entries) throw CommandFailure::null();
  co_return Json(to_json(*entries));
}

Task<Json> gatt_connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, std::string id) {
  co_return Json(co_await gatt::connect(app, runtime, connection, gatt::gatt_facility(), std::move(id)));
}

}  // namespace dv::transport
