#pragma once
// One element of a device list, the order of its kinds, and the short-lived cache of the last
// serial scan, which every opening, closing or loss of a link empties.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace dv::transport {

// Why a port is busy, for the pages to act on; busy_reason is what people read.
enum class BusyCause : std::uint8_t {
  none,
  connected,  // the active link's port
  monitor,    // held by the agent monitor
  no_access,  // this user may not open it
  held,       // another program holds it
  other,      // any other reason the re-check's open gave
};

struct DeviceEntry {
  std::string label;
  std::string id;
  std::string kind;  // "studio", "monitor", "busy" or "other"
  std::optional<std::string> busy_reason;
  bool connected = false;
  BusyCause busy_cause = BusyCause::none;

  bool operator==(const DeviceEntry&) const = default;
};

// {"label", "id", "kind", "busyReason", "connected"}, in this order, then "busyCause" when there is
// one: "connected", "monitor", "noAccess", "held" or "other".
OrderedJson to_json(const DeviceEntry& entry);
OrderedJson to_json(const std::vector<DeviceEntry>& entries);

// "studio" 0, "other" 1, anything else 2.
int device_kind_rank(const std::string& kind);

using SteadyTime = std::chrono::steady_clock::time_point;

// The last serial scan's list. A clear also invalidates scans that began before it: their result
// describes a link state that no longer holds, so they must not fill the cache.
class DeviceListCache {
 public:
  struct Record {
    SteadyTime taken_at;
    std::vector<DeviceEntry> entries;
  };

  std::optional<Record> get() const;
  // The generation a scan starts under; store() ignores results of older generations.
  std::uint64_t generation() const;
  void store(std::uint64_t generation, Record record);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<Record> record_;
  std::uint64_t generation_ = 0;
};

// The process's serial device-list cache.
DeviceListCache& device_list_cache();
void clear_device_list_cache();

}  // namespace dv::transport
