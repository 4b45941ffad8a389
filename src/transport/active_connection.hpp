#pragma once
// The one live keyboard link of the process. The mutex guards only the slot's three fields: it is
// never held across an await, an event, I/O, a timer, a log write or a cache clear.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dv::transport {

class LinkWriter;  // sending end of the link's bounded channel of byte blocks

struct ConnectionSlot {
  std::optional<std::string> port_name;  // serial links only
  std::shared_ptr<LinkWriter> writer;
  std::uint64_t connection_id = 0;  // 0 = no link
};

struct ActiveConnection {
  std::mutex mutex;
  ConnectionSlot slot;
};

}  // namespace dv::transport
