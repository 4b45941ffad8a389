#pragma once
// The one live keyboard link of the process. The mutex guards only the slot's three fields: it is
// never held across an await, an event, I/O, a timer, a log write or a cache clear. Every access
// goes through the short functions below, none of which suspends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transport/block_channel.hpp"

namespace dv::transport {

struct ConnectionSlot {
  std::optional<std::string> port_name;  // serial links only
  std::shared_ptr<LinkWriter> writer;
  std::uint64_t connection_id = 0;  // 0 = no link
};

struct ActiveConnection {
  std::mutex mutex;
  ConnectionSlot slot;
};

// Ids of links, serial or Bluetooth, in the order they were stored; the first is 1.
inline std::atomic<std::uint64_t> next_connection_id{1};

// Empties the slot and hands back what it held, so the caller drops the writer outside the lock.
ConnectionSlot take_slot(ActiveConnection& connection);

// Stores a new link under a fresh id and returns the id. Whatever the slot held is dropped.
std::uint64_t store_link(ActiveConnection& connection, std::shared_ptr<LinkWriter> writer,
                         std::optional<std::string> port_name);

// The ownership check of a link task: the slot still holds `id` and a writer.
bool owns_slot(ActiveConnection& connection, std::uint64_t id);

// The end of a link noticed by one of its tasks: empties the slot only while it still holds `id`.
// True when it did, so the caller announces the end; false means end silently.
bool end_link(ActiveConnection& connection, std::uint64_t id);

// A copy of the writer when the slot holds `id` and a writer; nullptr otherwise.
std::shared_ptr<LinkWriter> writer_for(ActiveConnection& connection, std::uint64_t id);

// The port of the active serial link, if any.
std::optional<std::string> active_port(ActiveConnection& connection);

}  // namespace dv::transport
