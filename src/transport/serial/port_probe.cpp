/*
 * Tells the keyboard's ports apart and judges whether a port can be used. The USB interface number
 * gives a hint from a cached map, and the probe opens a port just when that hint is absent. The
 * recheck then explains a failed open, and the last function filters the finished list. Clocks,
 * sleeps and port access go through the link's facilities, and the waits block the calling thread.
 */
#include "transport/serial/port_probe.hpp"

#include <array>
#include <chrono>
#include <string_view>

#include "transport/serial/serial_link.hpp"

namespace dv::transport::serial {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPing = "PING\n";

void send_ping(ProbePort& port) {
  port.write(std::span(reinterpret_cast<const std::uint8_t*>(kPing.data()), kPing.size()));
}

bool holds_pong(const std::uint8_t* data, std::size_t size) {
  // Invalid UTF-8 elsewhere cannot hide the ASCII letters, so a byte search equals a text search.
  return std::string_view(reinterpret_cast<const char*>(data), size).find("PONG") != std::string_view::npos;
}

InterfaceMap read_interface_map(DeviceLink& link) {
  InterfaceMap map;
  for (const auto& p : link.facilities.list_ports()) {
    if (!p.usb || p.usb->vendor_id != kKeyboardVendorId || p.usb->product_id != kKeyboardProductId) continue;
    // Interfaces other than 0 and 3 get no hint. An unset number equals neither, so the
    // dereference is reached only with a value.
    if (p.usb->interface_number == 0u || p.usb->interface_number == 3u) map[p.name] = *p.usb->interface_number;
  }
  return map;
}

}  // namespace

InterfaceMap load_interface_map(DeviceLink& link) {
  {
    // The lock is released before the ports are listed, so a slow listing does not hold up other
    // callers. Two of them may then both read, and the later store wins. An age of 29.9 s floors
    // to 29 and is reused; 30 s is not.
    std::lock_guard lock(link.interface_map_mutex);
    if (link.interface_map_cache &&
        std::chrono::floor<std::chrono::seconds>(link.facilities.now() - link.interface_map_cache->first) <= 29s)
      return link.interface_map_cache->second;
  }
  InterfaceMap map;
  try {
    map = read_interface_map(link);
  } catch (const std::exception&) {
    // an unreadable list gives no hints, cached like any other
  }
  const auto taken_at = link.facilities.now();
  std::lock_guard lock(link.interface_map_mutex);
  link.interface_map_cache.emplace(taken_at, map);
  return map;
}

PortRole port_hint(const InterfaceMap& map, const std::string& name) {
  const auto it = map.find(name);
  if (it == map.end()) return PortRole::Unhinted;
  return it->second == 0 ? PortRole::Monitor : PortRole::Studio;
}

ProbeOutcome probe_serial_port(DeviceLink& link, PortRole hint, const std::string& name) {
  // Nothing was sent: the hint alone stands for the answer, so the monitor's port is left
  // undisturbed.
  if (hint == PortRole::Monitor) return ProbeOutcome::Pong;
  // The configuration port is never opened to be told apart, but one this user may not open is not
  // offered as usable.
  if (hint == PortRole::Studio)
    return link.facilities.port_access(name) ? ProbeOutcome::OpenFailed : ProbeOutcome::Silent;
  auto opened = link.facilities.open_probe(name, 500ms);
  if (!opened) return ProbeOutcome::OpenFailed;
  auto port = std::move(*opened);

  send_ping(*port);
  const auto& now = link.facilities.now;
  // The deadline is checked between reads, so a read begun just before it can overrun by its 500
  // ms time-out. On a quiet port pings go out at about 0, 500 and 1020 ms, and the last read ends
  // near 1540 ms.
  const auto deadline = now() + 1200ms;
  auto next_ping = now() + 500ms;
  std::array<std::uint8_t, 64> buf{};
  std::size_t filled = 0;
  while (now() < deadline && filled < buf.size()) {
    // Reads append to the same buffer and the whole of it is searched, so "PO" followed by "NG" is
    // still found. A full buffer of 64 bytes without the word ends the probe as Silent.
    auto r = port->read(std::span(buf.data() + filled, buf.size() - filled));
    // A failed read counts as no bytes, so the probe keeps trying until the deadline.
    const std::size_t n = r ? *r : 0;
    if (n > 0) {
      filled += n;
      if (holds_pong(buf.data(), filled)) return ProbeOutcome::Pong;
      continue;
    }
    // Pings are repeated only while nothing has arrived; after the first byte the probe just
    // listens.
    if (filled == 0 && now() >= next_ping) {
      send_ping(*port);
      next_ping = now() + 500ms;
    }
    link.facilities.sleep(20ms);
  }
  return holds_pong(buf.data(), filled) ? ProbeOutcome::Pong : ProbeOutcome::Silent;
}

BusyReason recheck_busy_port(DeviceLink& link, PortRole hint, const std::string& name) {
  std::optional<SerialError> failure;
  if (hint == PortRole::Studio) {
    failure = link.facilities.port_access(name);
  } else if (auto opened = link.facilities.open_probe(name, 100ms); !opened) {
    failure = opened.error();
  }
  if (!failure) return {"端口状态已变化，请刷新列表后重试"};
  const auto cause = failure->kind == SerialErrorKind::permission_denied ? BusyCause::no_access
                     : failure->kind == SerialErrorKind::busy            ? BusyCause::held
                                                                         : BusyCause::other;
  return {serial_open_error_text(*failure, name), cause};
}

bool keep_device_entry(DeviceLink& link, const DeviceEntry& entry, const std::set<std::string>& busy_ports,
                       const std::set<std::string>& keyboard_ports) {
  if (entry.connected || busy_ports.count(entry.id) || keyboard_ports.count(entry.id)) return true;
  // Gives a port that is briefly unavailable time to settle. The wait also follows the third
  // failure, so an unusable port costs 900 ms.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (link.facilities.port_usable(entry.id)) return true;
    link.facilities.sleep(300ms);
  }
  return false;
}

}  // namespace dv::transport::serial
