/*
 * Turns device entries into ordered JSON and keeps the process's last serial scan behind a mutex.
 * A scan reads generation() before it starts and hands that number to store(), while clear() moves
 * the number on.
 */
#include "transport/device_entry.hpp"

namespace dv::transport {
namespace {

// Null for `none`, which to_json takes as the sign to leave "busyCause" out.
const char* cause_name(BusyCause cause) {
  switch (cause) {
    case BusyCause::connected:
      return "connected";
    case BusyCause::monitor:
      return "monitor";
    case BusyCause::no_access:
      return "noAccess";
    case BusyCause::held:
      return "held";
    case BusyCause::other:
      return "other";
    case BusyCause::none:
      break;
  }
  return nullptr;
}

}  // namespace

OrderedJson to_json(const DeviceEntry& e) {
  OrderedJson j = OrderedJson::object();
  j["label"] = e.label;
  j["id"] = e.id;
  j["kind"] = e.kind;
  // Unlike "busyCause", this key is present even without a reason, as null.
  j["busyReason"] = e.busy_reason ? OrderedJson(*e.busy_reason) : OrderedJson(nullptr);
  j["connected"] = e.connected;
  if (const char* cause = cause_name(e.busy_cause)) j["busyCause"] = cause;
  return j;
}

OrderedJson to_json(const std::vector<DeviceEntry>& entries) {
  OrderedJson a = OrderedJson::array();
  for (const auto& e : entries) a.push_back(to_json(e));
  return a;
}

int device_kind_rank(const std::string& kind) {
  if (kind == "studio") return 0;
  if (kind == "other") return 1;
  return 2;
}

std::optional<DeviceListCache::Record> DeviceListCache::get() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::uint64_t DeviceListCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

// For example, a scan starts under generation 4 and a clear makes it 5: store(4, ...) then leaves
// the cache empty.
void DeviceListCache::store(std::uint64_t generation, Record record) {
  std::lock_guard lock(mutex_);
  if (generation == generation_) record_ = std::move(record);
}

// Both changes share one lock, so no store can slip in between them and refill the cache with an
// outdated list.
void DeviceListCache::clear() {
  std::lock_guard lock(mutex_);
  record_.reset();
  ++generation_;
}

DeviceListCache& device_list_cache() {
  static DeviceListCache cache;
  return cache;
}

void clear_device_list_cache() { device_list_cache().clear(); }

}  // namespace dv::transport
