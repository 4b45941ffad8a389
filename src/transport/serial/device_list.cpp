/*
 * Builds the list of serial devices and shares it between requests. A scan reads the interface map
 * and the system's ports, probes the keyboard's ports, turns the outcomes into entries, then
 * filters, sorts, caches and logs them. list_devices answers from a fresh cache first, then joins
 * a matching scan in flight, and otherwise starts one on the blocking pool. The names a scan lists
 * are added to the link's offered ports, which a connect consults. The scan's sleeps and probes
 * block, so it must not run on an event loop thread.
 */
#include "transport/serial/device_list.hpp"

#include <algorithm>
#include <future>
#include <set>

#include "transport/connection_log.hpp"
#include "transport/serial/port_probe.hpp"

namespace dv::transport::serial {

// The generation and the active port are the key that a later request compares before it joins.
// The shared future lets several requests read one result, or receive the same exception.
struct DeviceLink::SharedScan {
  std::uint64_t generation;
  std::optional<std::string> active_port;
  std::shared_future<std::vector<DeviceEntry>> result;
};

namespace {

using namespace std::chrono_literals;

constexpr const char* kStudioLabel = "Studio 改键口";
constexpr const char* kMonitorBusy = "被监控占用";
constexpr const char* kConnected = "当前已连接";

struct KeyboardPort {
  std::string name;
  std::string label;
  PortRole hint;
  ProbeOutcome outcome;
  PortRole role;
};

DeviceEntry entry(std::string label, std::string id, std::string kind) {
  return DeviceEntry{std::move(label), std::move(id), std::move(kind), std::nullopt, false};
}

DeviceEntry busy_entry(const std::string& label, std::string id, BusyReason reason) {
  return {label + " · " + reason.text, std::move(id), "busy", std::move(reason.text), false, reason.cause};
}

// Overwrites the kind too, so an entry listed as "busy" or "other" becomes "studio" once it is the
// active port. The label stays as it was.
void mark_entry_connected(DeviceEntry& e) {
  e.connected = true;
  e.kind = "studio";
  e.busy_reason = kConnected;
  e.busy_cause = BusyCause::connected;
}

bool is_keyboard(const platform::SerialPortInfo& p) {
  return p.usb && p.usb->vendor_id == kKeyboardVendorId && p.usb->product_id == kKeyboardProductId;
}

// Calls the listing up to three times with 300 ms between calls. After the third exception the
// scan goes on with an empty list, so an active port can still be shown.
std::vector<platform::SerialPortInfo> list_ports_with_retry(DeviceLink& link) {
  for (int call = 1;; ++call) {
    try {
      return link.facilities.list_ports();
    } catch (const std::exception&) {
      if (call == 3) return {};
      link.facilities.sleep(300ms);
    }
  }
}

void mark_connected(std::vector<DeviceEntry>& entries, const std::string& active) {
  for (auto& e : entries)
    if (e.id == active) mark_entry_connected(e);
}

std::string scan_log_message(std::size_t ports, std::size_t bt, std::size_t known_kb, std::size_t mi,
                             std::size_t busy_kb, const std::vector<DeviceEntry>& entries) {
  std::string final_list;
  for (const auto& e : entries) {
    if (!final_list.empty()) final_list += ",";
    final_list += e.id + ":" + e.kind;
  }
  return "ports=" + std::to_string(ports) + " bt=" + std::to_string(bt) + " known_kb=" + std::to_string(known_kb) +
         " mi=" + std::to_string(mi) + " busy_kb=" + std::to_string(busy_kb) + " final=[" + final_list + "]";
}

std::vector<DeviceEntry> run_scan(DeviceLink& link, const std::optional<std::string>& active,
                                  std::uint64_t generation) {
  const auto interface_map = load_interface_map(link);
  const auto ports = list_ports_with_retry(link);

  // Names are collected before the entries are built, so one Bluetooth record hides every non-USB
  // record of the same name, whatever their order. seen_ports then keeps the first record of a
  // name and drops duplicates.
  std::set<std::string> bluetooth_ports, keyboard_registry_ports, seen_ports, keyboard_ports, busy_ports;
  for (const auto& p : ports) {
    if (p.bluetooth) bluetooth_ports.insert(p.name);
    if (is_keyboard(p)) keyboard_registry_ports.insert(p.name);
  }

  // First pass, in the system's order.
  std::vector<DeviceEntry> entries;
  std::vector<KeyboardPort> keyboard;
  for (const auto& p : ports) {
    if (!p.usb) {
      if (bluetooth_ports.count(p.name)) continue;
      if (!seen_ports.insert(p.name).second) continue;
      entries.push_back(entry(p.name, p.name, "other"));
      continue;
    }
    if (!seen_ports.insert(p.name).second) continue;
    if (!is_keyboard(p)) {
      entries.push_back(entry(p.usb->product.value_or("Unnamed device"), p.name, "other"));
      continue;
    }
    keyboard_ports.insert(p.name);
    const PortRole hint = port_hint(interface_map, p.name);
    // Our own link holds the active port: probing it would write into the live link.
    const ProbeOutcome outcome = (p.name == active && hint == PortRole::Unhinted)
                                     ? ProbeOutcome::OpenFailed
                                     : probe_serial_port(link, hint, p.name);
    // Silence means the configuration port and an answer means the monitor's. A failed open proves
    // neither, so the hint stands: a port hinted Studio that may not be opened stays Studio, and
    // an unhinted one stays Unhinted.
    const PortRole role = outcome == ProbeOutcome::Silent ? PortRole::Studio
                          : outcome == ProbeOutcome::Pong ? PortRole::Monitor
                                                          : hint;
    keyboard.push_back({p.name, p.usb->product.value_or("Orbek R.1"), hint, outcome, role});
  }

  // Second pass: the keyboard's ports, knowing whether a usable configuration port was found. A
  // configuration port this user may not open is shown busy with its reason (the monitor holds only
  // its status port).
  const bool studio_found = std::any_of(keyboard.begin(), keyboard.end(), [](const auto& k) {
    return k.role == PortRole::Studio && k.outcome != ProbeOutcome::OpenFailed;
  });
  for (const auto& k : keyboard) {
    const bool failed = k.outcome == ProbeOutcome::OpenFailed;
    if (failed && k.role != PortRole::Monitor) busy_ports.insert(k.name);
    // An unhinted port that fails to open is taken for the monitor's once a usable configuration
    // port is known. With two unhinted ports, A silent and B failing, A is listed as "studio" and
    // B as "monitor"; with A failing as well, both are shown busy.
    if (k.role == PortRole::Monitor || (failed && k.hint == PortRole::Unhinted && studio_found)) {
      entries.push_back(entry(k.label, k.name, "monitor"));
    } else if (!failed) {
      entries.push_back(entry(kStudioLabel, k.name, "studio"));
    } else {
      const bool monitor_may_hold = k.hint == PortRole::Unhinted;
      // The order matters: the active port is held by our own link, so it is named connected
      // before the monitor is blamed. The recheck comes last because it may open the port again.
      const BusyReason reason = k.name == active ? BusyReason{kConnected, BusyCause::connected}
                                : monitor_may_hold && link.facilities.monitor_running()
                                    ? BusyReason{kMonitorBusy, BusyCause::monitor}
                                    : recheck_busy_port(link, k.hint, k.name);
      entries.push_back(busy_entry(k.hint == PortRole::Studio ? kStudioLabel : k.label, k.name, reason));
    }
  }

  // This must come before the active port is marked. If the active port was classed as the
  // monitor's, its entry goes here and the block below adds it back as a connected "studio" entry.
  std::erase_if(entries, [](const DeviceEntry& e) { return e.kind == "monitor"; });
  if (active) {
    mark_connected(entries, *active);
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *active; })) {
      auto e = entry(kStudioLabel, *active, "studio");
      e.connected = true;
      entries.push_back(std::move(e));
    }
  }

  // Each unusable port can cost several waits here. The stable sort that follows keeps the
  // system's order among entries of equal rank.
  std::erase_if(entries, [&](const DeviceEntry& e) { return !keep_device_entry(link, e, busy_ports, keyboard_ports); });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return device_kind_rank(a.kind) < device_kind_rank(b.kind); });

  // Added after filtering and sorting, so the command line's port comes last, is not checked for
  // use, and may repeat a port listed above.
  if (const auto cli = command_line_port(link.facilities.arguments()))
    entries.push_back(entry("CLI Port: " + *cli, *cli, "other"));

  {
    // Names are added and never removed here, so a port offered by an earlier list stays in the
    // set after it drops out of a later one.
    std::lock_guard lock(link.offered_mutex);
    for (const auto& e : entries) link.offered_ports.insert(e.id);
  }
  // The generation is the one read before the scan began, not the current one, because the entries
  // describe that earlier state.
  device_list_cache().store(generation, {link.facilities.now(), entries});
  append_data_log(link.facilities.data_folder(), "serial-scan.log",
                  scan_log_message(ports.size(), bluetooth_ports.size(), keyboard_registry_ports.size(),
                                   interface_map.size(), busy_ports.size(), entries));
  return entries;
}

}  // namespace

// The two-argument form wins wherever it stands. A flag that is the last argument has no value, so
// the search falls through to the joined form. There the name starts after 13 flag characters and
// the equals sign: "--serial-port=COM7" gives substr(14), "COM7".
std::optional<std::string> command_line_port(const std::vector<std::string>& arguments) {
  constexpr std::string_view flag = "--serial-port";
  const auto it = std::find(arguments.begin(), arguments.end(), flag);
  if (it != arguments.end() && std::next(it) != arguments.end()) return *std::next(it);
  for (const auto& a : arguments)
    if (a.rfind("--serial-port=", 0) == 0) return a.substr(flag.size() + 1);
  return std::nullopt;
}

// Scans without looking at the cache or at a scan in flight, but still stores its result in the
// cache.
std::vector<DeviceEntry> scan_serial_ports(DeviceLink& link, const std::optional<std::string>& active_port) {
  return run_scan(link, active_port, device_list_cache().generation());
}

Task<std::vector<DeviceEntry>> list_devices(Runtime& runtime, ActiveConnection& connection, DeviceLink& link) {
  const auto active = active_port(connection);
  // Flooring to whole seconds makes an age of 1.9 s count as 1 and hit the cache, while 2.0 s
  // misses. The connected flags are worked out again because the active port may have changed
  // since the entries were stored.
  if (auto cached = device_list_cache().get();
      cached && std::chrono::floor<std::chrono::seconds>(link.facilities.now() - cached->taken_at) <= 1s) {
    for (auto& e : cached->entries) {
      e.connected = false;
      if (active && e.id == *active) mark_entry_connected(e);
    }
    co_return std::move(cached->entries);
  }

  // Two scans of one moment would probe the same ports at once, and one of them would find its
  // ports busy: a request joins a scan in flight that started from the same state.
  std::shared_ptr<DeviceLink::SharedScan> scan;
  // Set only in the request that starts the scan, so it also tells which request must run it. The
  // others wait on the shared future.
  std::optional<std::promise<std::vector<DeviceEntry>>> mine;
  {
    const auto generation = device_list_cache().generation();
    std::lock_guard lock(link.scan_mutex);
    if (link.scan_in_flight && link.scan_in_flight->generation == generation &&
        link.scan_in_flight->active_port == active) {
      scan = link.scan_in_flight;
    } else {
      mine.emplace();
      scan = std::make_shared<DeviceLink::SharedScan>(
          DeviceLink::SharedScan{generation, active, mine->get_future().share()});
      link.scan_in_flight = scan;
    }
  }
  if (mine) {
    // The references stay valid because this coroutine's frame lives until the await ends. An
    // exception goes into the promise rather than out of the lambda; otherwise requests that
    // joined would not receive it.
    co_await runtime.blocking([&link, &active, &mine, generation = scan->generation] {
      try {
        mine->set_value(run_scan(link, active, generation));
      } catch (...) {
        mine->set_exception(std::current_exception());
      }
    });
    {
      std::lock_guard lock(link.scan_mutex);
      // A request with another generation or active port may have put its own scan here meanwhile.
      // Clearing without the comparison would stop later requests from joining that one.
      if (link.scan_in_flight == scan) link.scan_in_flight.reset();
    }
    co_return scan->result.get();
  }
  link.facilities.joined_scan();
  // get() blocks until the starter fulfils the promise, so it waits on the blocking pool. The
  // copied future keeps the result alive after the link drops the scan.
  co_return co_await runtime.blocking([result = scan->result] { return result.get(); });
}

}  // namespace dv::transport::serial
