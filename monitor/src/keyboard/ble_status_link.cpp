/*
 * Keeps one open GATT link to the paired keyboard and moves text lines over it. connect() picks a
 * device, opens it, finds the characteristic, subscribes, and only then moves the finished Open
 * into open_, which send_line() and read() use. The subscriptions' callbacks act in two ways: the
 * shared `lost` flag marks the link dead, and on_value() turns a notification into a key for
 * on_key_. A set `lost` flag frees nothing by itself; the handles stay until the next connect() or
 * disconnect().
 */
#include "keyboard/ble_status_link.hpp"

#include <algorithm>
#include <atomic>

#include "core/text_file.hpp"

namespace dv::monitor {

namespace ble = platform::ble;

namespace {

constexpr std::size_t kValueLimit = 128;
constexpr const char* kDeviceInformationService = "180a";
constexpr const char* kFirmwareRevision = "2a26";

// The timeout is recognised by its exact message text and gets its own wording; any other message
// goes through describe().
std::string error_text(const ble::BleError& error) {
  return error.message == "timed out" ? std::string("BLE async operation timed out") : ble::describe(error);
}

}  // namespace

// A "K:" without a digit after it does not end the search: "K:x K:3" gives 3. Only one digit is
// taken, so "K:12" gives 1, and 0 and 5 to 9 are returned too; on_value() checks the range.
std::optional<int> first_key_digit(std::string_view text) {
  for (auto at = text.find("K:"); at != std::string_view::npos; at = text.find("K:", at + 1))
    if (at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9') return text[at + 2] - '0';
  return std::nullopt;
}

// The LF is kept and the NUL is not: "K:2\nL:1" becomes the four characters "K:2\n", while "K:2"
// followed by a zero byte becomes "K:2".
std::string ble_value_text(const ble::Bytes& value) {
  const std::size_t n = std::min(value.size(), kValueLimit);
  std::size_t end = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (value[i] == 0) {
      end = i;
      break;
    }
    if (value[i] == '\n') {
      end = i + 1;
      break;
    }
  }
  return std::string(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(end));
}

RateLimitedLog::RateLimitedLog(const MonitorLog& log, Clock& clock, std::chrono::milliseconds every)
    : log_(log), clock_(clock), every_(every) {}

void RateLimitedLog::write(std::string_view message) {
  {
    // The lock covers only the time check, so a slow log write does not hold up other threads.
    std::lock_guard lock(mutex_);
    const auto now = clock_.steady();
    // A dropped message leaves last_ alone, so a steady stream still gets one through per
    // interval. With 60 s, messages at 0, 30 and 61 s write the first and the third.
    if (last_ && now - *last_ <= every_) return;
    last_ = now;
  }
  log_.write(message);
}

// The open link: the device and the characteristic, the subscriptions that feed it, and whether the
// system has since reported the device gone.
struct GattStatusLink::Open {
  ble::DevicePtr device;
  ble::CharacteristicPtr characteristic;
  // The callbacks hold their own reference to this flag, so it stays valid for them even when this
  // Open is gone; it is atomic because they may run on another thread.
  std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
  ble::SubscriptionPtr connection_watch;
  ble::SubscriptionPtr notifications;
};

GattStatusLink::GattStatusLink(ble::FacilityPtr facility, const MonitorLog& log, Clock& clock,
                               std::function<void(int)> on_key, GattStatusLinkTimings timings)
    : facility_(std::move(facility)),
      log_(log),
      clock_(clock),
      on_key_(std::move(on_key)),
      timings_(timings),
      once_(log, clock, std::chrono::seconds(60)) {}

// The notification callback holds `this`, so the subscriptions must end before the members it uses
// are destroyed.
GattStatusLink::~GattStatusLink() { disconnect(); }

bool GattStatusLink::connected() { return open_ && !open_->lost->load(); }

// Shares the limiter once_ with the other messages written through it, so a failure that follows
// any of them within 60 s is not logged.
void GattStatusLink::log_failure(std::string_view what, const ble::BleError& error) {
  once_.write(std::string(what) + error_text(error));
}

// Only devices whose remembered services name the monitor service are candidates (no device is
// connected to find out); one with the keyboard's name goes first.
ble::DevicePtr GattStatusLink::find_keyboard(ble::Adapter& adapter) {
  auto devices = adapter.devices();
  if (!devices) {
    log_failure("BLE connect error: ", devices.error());
    return nullptr;
  }
  // The remembered services are compared as plain strings, so the UUID must first be in the
  // normalized form.
  const std::string service = ble::normalize_uuid(kMonitorServiceUuid);
  ble::DevicePtr found;
  for (const auto& d : *devices) {
    if (!d->is_paired()) continue;
    const auto known = d->known_services();
    if (std::find(known.begin(), known.end(), service) == known.end()) continue;
    const auto name = d->name();
    // A name match ends the search at once; without one, the first paired device that lists the
    // service is taken.
    if (name && iequals(*name, kKeyboardBluetoothName)) return d;
    if (!found) found = d;
  }
  return found;
}

bool GattStatusLink::connect() {
  if (connected()) return true;
  // A link that was lost still has its Open here; it is released before a new one is built.
  disconnect();
  const auto adapter = facility_->default_adapter();
  if (!adapter) return false;
  const auto device = find_keyboard(*adapter);
  if (!device) return false;

  // Built apart from open_, so each early return below drops the half-made link and connected()
  // stays false.
  auto open = std::make_unique<Open>();
  open->device = device;
  if (auto connected = device->connect(); !connected) {
    log_.write("BLE: device open failed");
    log_failure("BLE connect error: ", connected.error());
    return false;
  }
  auto watch = device->watch_connection(
      [lost = open->lost](bool on) {
        if (!on) *lost = true;
      },
      [lost = open->lost] { *lost = true; });
  // A failed watch does not stop the connect; the notification subscription has its own callback
  // that also sets `lost`.
  if (watch) open->connection_watch = std::move(*watch);

  // The service list can lag behind the connection: one more look after a pause.
  std::string last_status = "null";
  // The second attempt also runs when the service was found but its characteristic was not;
  // last_status then reads "success" in the message below.
  for (int attempt = 0; attempt < 2 && !open->characteristic; ++attempt) {
    if (attempt == 1) {
      once_.write("BLE: 特性未找到，重试发现一次");
      clock_.sleep(timings_.discovery_retry);
    }
    auto services = device->services(kMonitorServiceUuid);
    if (!services) {
      last_status = error_text(services.error());
      continue;
    }
    auto& list = *services;
    last_status = list.empty() ? "no service" : "success";
    if (list.empty()) continue;
    auto chars = list.front()->characteristics(kMonitorCharacteristicUuid);
    if (chars && !chars->empty()) open->characteristic = chars->front();
  }
  if (!open->characteristic) {
    once_.write("BLE: monitor service not found (" + last_status + "), firmware may need update");
    return false;
  }

  // Keys arrive either way: the poll reads go on when notifications cannot be had.
  auto sub =
      open->characteristic->subscribe([this](ble::Bytes v) { on_value(v); }, [lost = open->lost] { *lost = true; });
  if (sub) {
    open->notifications = std::move(*sub);
    log_.write("BLE notify 已启用（K: 实时通道）");
  } else {
    log_.write("BLE notify 启用失败，回退轮询读");
    log_failure("BLE notify enable error: ", sub.error());
  }
  // Must come before the PING, because send_line() refuses to write while open_ is empty. A
  // notification may arrive earlier, which is fine since on_value() does not touch open_.
  open_ = std::move(open);
  send_line("PING\n");
  log_.write("BLE monitor connected (" + device->address() + ")");

  // A short self-test of the read path; what it reads is only logged.
  for (int i = 1; i <= 2; ++i) {
    // With the default timings these two pauses make a successful connect() block for at least 4
    // s.
    clock_.sleep(timings_.self_test_pause);
    if (!connected()) break;
    auto value = open_->characteristic->read();
    if (!value)
      log_.write("链路自检异常" + std::to_string(i) + ": " + error_text(value.error()));
    else
      log_.write("链路自检 read" + std::to_string(i) + "=[" + ble_value_text(*value) + "]");
  }

  // Optional information: an absent service or a failed read is passed over silently and does not
  // affect the result.
  if (auto info = device->services(kDeviceInformationService); info && !info->empty()) {
    auto chars = info->front()->characteristics(kFirmwareRevision);
    if (chars && !chars->empty()) {
      if (auto v = chars->front()->read()) log_.write("固件版本: " + ble_value_text(*v));
    }
  }
  // The link can drop during the pauses and reads above, so it is checked again before true is
  // returned.
  if (!connected()) {
    disconnect();
    return false;
  }
  return true;
}

void GattStatusLink::disconnect() {
  // The subscriptions go first: no callback runs after they are destroyed.
  if (!open_) return;
  open_->notifications.reset();
  open_->connection_watch.reset();
  open_.reset();
}

// Gives at most one key per notification, since the text ends at the first LF: "K:1\nK:2" forwards
// only 1. Digits outside 1 to 4 are dropped without a log line.
void GattStatusLink::on_value(const ble::Bytes& value) {
  if (value.empty()) {
    once_.write("notify 事件收到(空)");
    return;
  }
  const std::string text = ble_value_text(value);
  if (const auto key = first_key_digit(text)) {
    if (*key >= 1 && *key <= 4 && on_key_) on_key_(*key);
    return;
  }
  once_.write("notify 事件收到(非K): [" + text + "]");
}

// A failed write is logged but leaves the link open; only the `lost` flag or disconnect() ends it.
bool GattStatusLink::send_line(std::string_view line) {
  if (!connected()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  if (auto written = open_->characteristic->write({bytes, line.size()}); !written) {
    if (written.error().message == "timed out")
      log_.write("BLE write failed: ");
    else
      log_.write("BLE write error: " + ble::describe(written.error()));
    return false;
  }
  return true;
}

std::optional<std::string> GattStatusLink::read() {
  if (!connected()) return std::nullopt;
  auto value = open_->characteristic->read();
  if (!value) {
    log_failure("BLE read error: ", value.error());
    return std::nullopt;
  }
  const auto& bytes = *value;
  // Only a value of zero bytes gives none here; one that starts with a NUL comes back as an empty
  // string.
  if (bytes.empty()) return std::nullopt;
  return ble_value_text(bytes);
}

}  // namespace dv::monitor
