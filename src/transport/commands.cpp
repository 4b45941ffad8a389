#include "transport/commands.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "commands/command_failure.hpp"
#include "transport/device_entry.hpp"
#include "transport/serial/device_list.hpp"
#include "transport/serial/serial_link.hpp"

namespace dv::transport {
namespace {

template <class Emit>
void quietly(Emit&& emit) {
  try {
    emit();
  } catch (const std::exception&) {
    // a page that cannot be told changes nothing about the link
  }
}

// The writer of the link a raw body names and the body's payload; throws the refusal when the body
// is not raw, is too short or names no active link.
std::pair<std::shared_ptr<LinkWriter>, Block> send_target(ActiveConnection& connection, const shell::Body& body) {
  const auto* raw = std::get_if<shell::Bytes>(&body);
  if (!raw || raw->size() < 8) throw CommandFailure::null();
  std::uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | (*raw)[static_cast<std::size_t>(i)];
  auto writer = writer_for(connection, id);
  if (!writer) throw CommandFailure::null();
  return {std::move(writer), Block(raw->begin() + 8, raw->end())};  // the one copy of the payload
}

}  // namespace

std::string connection_data_json(std::uint64_t id, const std::uint8_t* data, std::size_t size) {
  // The texts of 0..255, each followed by its comma and padded to four bytes: every number is one
  // fixed copy of four bytes and a step by its length, with no branch on its digits. Eight bytes
  // an entry, so that finding one is a shift.
  struct Number {
    char text[4];
    std::uint32_t length;
  };
  static constexpr auto numbers = [] {
    std::array<Number, 256> table{};
    for (int n = 0; n < 256; ++n) {
      auto& entry = table[static_cast<std::size_t>(n)];
      if (n >= 100) entry.text[entry.length++] = static_cast<char>('0' + n / 100);
      if (n >= 10) entry.text[entry.length++] = static_cast<char>('0' + n / 10 % 10);
      entry.text[entry.length++] = static_cast<char>('0' + n % 10);
      entry.text[entry.length++] = ',';
    }
    return table;
  }();
  constexpr std::string_view head = "{\"connectionId\":", middle = ",\"data\":[", tail = "]}";
  const std::string id_text = std::to_string(id);
  // Four bytes a number at most, its comma included; the last comma gives way to the tail.
  std::string json(head.size() + id_text.size() + middle.size() + size * 4 + tail.size(), '\0');
  char* out = json.data();
  const auto put = [&out](std::string_view text) { out = std::copy(text.begin(), text.end(), out); };
  put(head);
  put(id_text);
  put(middle);
  const auto number = [&out](std::uint8_t byte) {
    const Number& n = numbers[byte];
    std::memcpy(out, n.text, sizeof n.text);
    out += n.length;
  };
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {  // four at a time: less loop per byte
    number(data[i]);
    number(data[i + 1]);
    number(data[i + 2]);
    number(data[i + 3]);
  }
  for (; i < size; ++i) number(data[i]);
  if (size != 0) --out;
  put(tail);
  json.resize(static_cast<std::size_t>(out - json.data()));
  return json;
}

void emit_connection_data(shell::App& app, std::uint64_t id, const std::uint8_t* data, std::size_t size) {
  quietly([&] { app.emit_json_text("connection_data", connection_data_json(id, data, size)); });
}

void emit_connection_disconnected(shell::App& app, std::uint64_t id, bool by_user) {
  Json payload{{"connectionId", id}};
  if (by_user) payload["byUser"] = true;
  quietly([&] { app.emit("connection_disconnected", payload); });
}

std::optional<Json> transport_send_data(ActiveConnection& connection, const shell::Body& body,
                                        const shell::Reply& reply) {
  auto [writer, block] = send_target(connection, body);
  const auto settle = [reply](bool queued) { queued ? reply.resolve(nullptr) : reply.reject(nullptr); };
  switch (writer->put(block, settle)) {
    case LinkWriter::Put::queued:
      return Json(nullptr);
    case LinkWriter::Put::waiting:
      return std::nullopt;
    case LinkWriter::Put::closed:
      break;
  }
  throw CommandFailure::null();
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
  if (old.connection_id != 0) emit_connection_disconnected(app, old.connection_id, true);
}

Task<Json> serial_connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, std::string id) {
  co_return Json(co_await serial::connect(app, runtime, connection, serial::device_link(), std::move(id)));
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
