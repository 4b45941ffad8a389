#include "transport/commands.hpp"

#include "main/command_failure.hpp"
#include "transport/device_entry.hpp"
#include "transport/serial/device_list.hpp"
#include "transport/serial/serial_link.hpp"

namespace dv::transport {
namespace {

void emit_quietly(shell::App& app, std::string_view event, const Json& payload) {
  try {
    app.emit(event, payload);
  } catch (const std::exception&) {
    // a page that cannot be told changes nothing about the link
  }
}

}  // namespace

void emit_connection_data(shell::App& app, std::uint64_t id, const std::uint8_t* data, std::size_t size) {
  Json payload = Json::object();
  payload["connectionId"] = id;
  payload["data"] = Json::array();
  auto& bytes = payload["data"].get_ref<Json::array_t&>();
  bytes.reserve(size);
  for (std::size_t i = 0; i < size; ++i) bytes.emplace_back(data[i]);
  emit_quietly(app, "connection_data", payload);
}

void emit_connection_disconnected(shell::App& app, std::uint64_t id) {
  emit_quietly(app, "connection_disconnected", Json{{"connectionId", id}});
}

Task<Json> transport_send_data(ActiveConnection& connection, shell::Body body) {
  const auto* raw = std::get_if<shell::Bytes>(&body);
  if (!raw || raw->size() < 8) throw CommandFailure::null();
  std::uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | (*raw)[static_cast<std::size_t>(i)];
  auto writer = writer_for(connection, id);
  if (!writer) throw CommandFailure::null();
  Block block(raw->begin() + 8, raw->end());  // the one copy of the payload
  const bool queued = co_await writer->send(std::move(block));
  writer.reset();
  if (!queued) throw CommandFailure::null();
  co_return Json(nullptr);
}

Task<Json> transport_close(shell::App& app, ActiveConnection& connection, std::optional<std::uint64_t> connection_id) {
  ConnectionSlot old;
  std::uint64_t announce = 0;
  {
    std::lock_guard lock(connection.mutex);
    if (connection_id && *connection_id != connection.slot.connection_id) co_return Json(nullptr);
    announce = connection_id.value_or(connection.slot.connection_id);
    old = std::exchange(connection.slot, ConnectionSlot{});
  }
  old = ConnectionSlot{};  // the writer goes outside the lock: that closes the link's queue
  clear_device_list_cache();
  if (announce != 0) emit_connection_disconnected(app, announce);
  co_return Json(nullptr);
}

void release_active_connection(shell::App& app, ActiveConnection& connection) {
  const auto old = take_slot(connection);
  if (old.connection_id != 0) emit_connection_disconnected(app, old.connection_id);
}

Task<Json> serial_connect(shell::App& app, ActiveConnection& connection, std::string id) {
  co_return Json(co_await serial::connect(app, connection, serial::device_link(), std::move(id)));
}

Task<Json> serial_last_port() {
  const auto port = serial::last_serial_port(serial::device_link());
  co_return port ? Json(*port) : Json(nullptr);
}

Task<Json> serial_list_devices(Runtime& runtime, ActiveConnection& connection) {
  std::vector<DeviceEntry> entries;
  try {
    entries = co_await serial::list_devices(runtime, connection, serial::device_link());
  } catch (const std::exception&) {
    throw CommandFailure::null();
  }
  co_return Json(to_json(entries));
}

}  // namespace dv::transport
