/*
 * Swaps, checks and copies the connection slot, one short lock per call. Link tasks pass the id
 * they were given, so a task of a replaced link no longer matches and cannot disturb the new one.
 */
#include "transport/active_connection.hpp"

namespace dv::transport {

ConnectionSlot take_slot(ActiveConnection& connection) {
  std::lock_guard lock(connection.mutex);
  return std::exchange(connection.slot, ConnectionSlot{});
}

std::uint64_t store_link(ActiveConnection& connection, std::shared_ptr<LinkWriter> writer,
                         std::optional<std::string> port_name) {
  ConnectionSlot old;
  std::uint64_t id;
  {
    // The id is drawn under the lock so that concurrent stores fill the slot in id order.
    std::lock_guard lock(connection.mutex);
    id = next_connection_id.fetch_add(1);
    old = std::exchange(connection.slot, ConnectionSlot{std::move(port_name), std::move(writer), id});
  }
  return id;  // `old` goes here, outside the lock: dropping a writer may close a queue
}

bool owns_slot(ActiveConnection& connection, std::uint64_t id) {
  std::lock_guard lock(connection.mutex);
  // The writer test matters for id 0, which matches an empty slot.
  return connection.slot.connection_id == id && connection.slot.writer;
}

// The first caller resets the id to 0, so a second task ending the same link gets false and the
// end is announced once.
bool end_link(ActiveConnection& connection, std::uint64_t id) {
  ConnectionSlot old;
  {
    std::lock_guard lock(connection.mutex);
    if (connection.slot.connection_id != id) return false;
    old = std::exchange(connection.slot, ConnectionSlot{});
  }
  return true;
}

std::shared_ptr<LinkWriter> writer_for(ActiveConnection& connection, std::uint64_t id) {
  std::lock_guard lock(connection.mutex);
  if (connection.slot.connection_id != id) return nullptr;
  // The caller's copy keeps the writer alive even if the slot is emptied meanwhile.
  return connection.slot.writer;
}

std::optional<std::string> active_port(ActiveConnection& connection) {
  std::lock_guard lock(connection.mutex);
  return connection.slot.port_name;
}

}  // namespace dv::transport
