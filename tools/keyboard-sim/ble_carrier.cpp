#include "ble_carrier.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "link.hpp"

namespace sim {
namespace {

constexpr const char* kStudioService = "00000000-0196-6107-c967-c5cfb1c2482a";
constexpr const char* kStudioChar = "00000001-0196-6107-c967-c5cfb1c2482a";
constexpr const char* kMonitorService = "a7f10000-0196-6107-c967-c5cfb1c2482a";
constexpr const char* kMonitorChar = "a7f10001-0196-6107-c967-c5cfb1c2482a";
constexpr const char* kDeviceInformation = "0000180a-0000-1000-8000-00805f9b34fb";
constexpr const char* kFirmwareRevision = "00002a26-0000-1000-8000-00805f9b34fb";

dv::fake_bluez::Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

BleCarrier::BleCarrier(BleOptions options) : options_(std::move(options)) {
  using namespace dv::fake_bluez;
  notify_size_ = static_cast<std::size_t>(std::max(20, options_.mtu - 3));
  fake_ = std::make_unique<FakeBluez>(options_.bus_address);
  adapter_ = fake_->add_adapter(true);
  device_ = fake_->add_device(
      adapter_,
      {"D0:4B:60:01:AB:AC", "Dorvalink K60", true, false, {kStudioService, kMonitorService, kDeviceInformation}});
  studio_ = fake_->add_characteristic(fake_->add_service(device_, kStudioService),
                                      {kStudioChar, {"write", "notify"}, options_.mtu});
  monitor_ = fake_->add_characteristic(fake_->add_service(device_, kMonitorService),
                                       {kMonitorChar, {"read", "write", "notify"}, options_.mtu});
  firmware_ = fake_->add_characteristic(fake_->add_service(device_, kDeviceInformation),
                                        {kFirmwareRevision, {"read"}, options_.mtu});
  fake_->on_write([this](const std::string& c, const Bytes& v) { on_write(c, v); });
  fake_->on_read([this](const std::string& c) -> Bytes {
    if (c == firmware_) return bytes_of("2.3.1");
    if (c != monitor_) return {};
    std::lock_guard lock(mutex_);
    return bytes_of(std::exchange(monitor_pending_, ""));  // a key or layer is read once
  });
}

BleCarrier::~BleCarrier() {
  {
    std::lock_guard lock(mutex_);
    if (carrier_fd_ >= 0) ::shutdown(carrier_fd_, SHUT_RDWR);
  }
  if (pump_.joinable()) pump_.join();
  fake_.reset();
}

int BleCarrier::open(std::string& announce) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);  // the link polls its end
  if (pump_.joinable()) pump_.join();                               // the previous stream has ended
  {
    std::lock_guard lock(mutex_);
    carrier_fd_ = fds[1];
  }
  pump_ = std::thread([this, fd = fds[1]] { pump(fd); });
  fake_->set_connected(device_, true);
  announce = "ble " + device_;
  return fds[0];
}

void BleCarrier::pump(int fd) {
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    const std::size_t size = notify_size_;
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(size)) {
      const auto end = std::min<ssize_t>(n, at + static_cast<ssize_t>(size));
      fake_->notify(studio_, dv::fake_bluez::Bytes(buf + at, buf + end));
    }
  }
  // The keyboard went away ("unplug"): so does the device.
  {
    std::lock_guard lock(mutex_);
    carrier_fd_ = -1;
  }
  ::close(fd);
  fake_->set_connected(device_, false);
}

void BleCarrier::on_write(const std::string& characteristic, const dv::fake_bluez::Bytes& value) {
  if (characteristic == studio_) {
    std::lock_guard lock(mutex_);
    if (carrier_fd_ >= 0) [[maybe_unused]]
      auto n = ::write(carrier_fd_, value.data(), value.size());
    return;
  }
  if (characteristic != monitor_) return;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    monitor_partial_.append(value.begin(), value.end());
    for (std::size_t nl; (nl = monitor_partial_.find('\n')) != std::string::npos;) {
      auto line = monitor_partial_.substr(0, nl);
      monitor_partial_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  for (const auto& line : lines) {
    Link::emit("status " + line);
    if (line == "PING") fake_->notify(monitor_, bytes_of("PONG\n"));
  }
}

std::optional<std::string> BleCarrier::command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  int n = -1;
  if (cmd == "key" && in >> n) {
    const auto text = "K:" + std::to_string(n);
    {
      std::lock_guard lock(mutex_);
      monitor_pending_ = text;
    }
    fake_->notify(monitor_, bytes_of(text + "\n"));
  } else if (cmd == "layer" && in >> n) {
    std::lock_guard lock(mutex_);
    monitor_pending_ = "L:" + std::to_string(n);
  } else if (cmd == "ble-disconnect" || cmd == "ble-connect") {
    fake_->set_connected(device_, cmd == "ble-connect");
  } else if (cmd == "ble-off" || cmd == "ble-on") {
    fake_->set_powered(adapter_, cmd == "ble-on");
  } else if (cmd == "ble-mtu" && in >> n && n >= 23) {
    notify_size_ = static_cast<std::size_t>(n - 3);
  } else {
    return std::nullopt;
  }
  return "ok " + cmd;
}

}  // namespace sim
