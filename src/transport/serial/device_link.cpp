/*
 * Supplies the real system behind the function table that the serial code calls through: opening
 * and listing ports, access checks, clocks and waits. Links and probes open a port at the same
 * baud rate, but a probe gets it wrapped with a fixed time-out. device_link() builds the table on
 * its first call and keeps the link in a function-local static, so later callers share its mutexes
 * and caches.
 */
#include "transport/serial/device_link.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <thread>

#include "monitor_control/monitor_liveness.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_arguments.hpp"

namespace dv::transport::serial {
namespace {

class SystemProbePort final : public ProbePort {
 public:
  SystemProbePort(platform::SerialPort port, milliseconds timeout) : port_(std::move(port)), timeout_(timeout) {}
  Expected<std::size_t, SerialError> read(std::span<std::uint8_t> buf) override { return port_.read(buf, timeout_); }
  void write(std::span<const std::uint8_t> bytes) override { (void)port_.write(bytes, timeout_); }

 private:
  platform::SerialPort port_;
  milliseconds timeout_;
};

// Suspends the coroutine on a timer of its own executor, so the thread stays free for other work.
// The facilities' sleep blocks its thread instead.
Task<void> timer_pause(milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

DeviceLinkFacilities system_facilities() {
  DeviceLinkFacilities f;
  f.open_link = [](const std::string& name) { return platform::open_serial_port(name, kLinkBaud); };
  f.open_probe = [](const std::string& name, milliseconds timeout) -> ProbeOpen {
    auto r = platform::open_serial_port(name, kLinkBaud);
    if (!r) return unexpected(std::move(r).error());
    return std::make_unique<SystemProbePort>(std::move(*r), timeout);
  };
  f.list_ports = [] { return platform::list_serial_ports(); };
  // Usable means that the access check reports no error, so the port is not opened here.
  f.port_usable = [](const std::string& name) { return !platform::serial_port_access_error(name); };
  f.port_access = platform::serial_port_access_error;
  f.monitor_running = [] { return monitor_control::monitor_alive(); };
  f.arguments = platform::process_arguments;
  f.data_folder = platform::data_folder;
  f.now = std::chrono::steady_clock::now;
  f.sleep = [](milliseconds d) { std::this_thread::sleep_for(d); };
  f.pause = timer_pause;
  return f;
}

DeviceLink& device_link() {
  static DeviceLink link(system_facilities());
  return link;
}

}  // namespace dv::transport::serial
