#pragma once
// The keyboard's monitor characteristic over Bluetooth LE: the same line protocol as the USB status
// port, on one characteristic that the host writes status and probe lines to and that gives the
// keyboard's key and layer lines by notification or by reading. The link only opens a device the
// system already paired; it never pairs, and it never disconnects the device from the system (the
// desktop program may be using it at the same time): leaving the link only drops our handles.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "platform/ble.hpp"

namespace dv::monitor {

inline constexpr const char* kMonitorServiceUuid = "a7f10000-0196-6107-c967-c5cfb1c2482a";
inline constexpr const char* kMonitorCharacteristicUuid = "a7f10001-0196-6107-c967-c5cfb1c2482a";
// The keyboard's name as the system lists it once paired; it only orders the candidates.
inline constexpr std::string_view kKeyboardBluetoothName = "Orbek R.1";

// A characteristic value as text: at most its first 128 bytes, ending before the first NUL or right
// after the first LF.
std::string ble_value_text(const platform::ble::Bytes& value);

// The digit of the first "K:<digit>" in the text.
std::optional<int> first_key_digit(std::string_view text);

// One message at most every `every`, shared by all messages given to it (the first always passes).
class RateLimitedLog {
 public:
  RateLimitedLog(const MonitorLog& log, Clock& clock, std::chrono::milliseconds every);
  void write(std::string_view message);

 private:
  const MonitorLog& log_;
  Clock& clock_;
  std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::optional<SteadyTime> last_;
};

// What the status pusher needs of the link; the GATT link below is the real one.
class BleStatusLink {
 public:
  virtual ~BleStatusLink() = default;
  virtual bool connected() = 0;
  // Finds the keyboard and opens its monitor characteristic; true when connected.
  virtual bool connect() = 0;
  virtual void disconnect() = 0;
  // Writes one line (with its line end) with response; true when the keyboard acknowledged it.
  virtual bool send_line(std::string_view line) = 0;
  // The characteristic's current text; none when not connected, empty or failed.
  virtual std::optional<std::string> read() = 0;
};

struct GattStatusLinkTimings {
  std::chrono::milliseconds discovery_retry{1200};
  std::chrono::milliseconds self_test_pause{2000};
};

class GattStatusLink : public BleStatusLink {
 public:
  // `on_key` gets each key (1 to 4) that arrives by notification, on the facility's thread.
  GattStatusLink(platform::ble::FacilityPtr facility, const MonitorLog& log, Clock& clock,
                 std::function<void(int key)> on_key, GattStatusLinkTimings timings = {});
  ~GattStatusLink() override;

  bool connected() override;
  bool connect() override;
  void disconnect() override;
  bool send_line(std::string_view line) override;
  std::optional<std::string> read() override;

 private:
  struct Open;
  platform::ble::DevicePtr find_keyboard(platform::ble::Adapter& adapter);
  void on_value(const platform::ble::Bytes& value);
  void log_failure(std::string_view what, const platform::ble::BleError& error);

  platform::ble::FacilityPtr facility_;
  const MonitorLog& log_;
  Clock& clock_;
  std::function<void(int)> on_key_;
  GattStatusLinkTimings timings_;
  RateLimitedLog once_;
  std::unique_ptr<Open> open_;
};

}  // namespace dv::monitor
