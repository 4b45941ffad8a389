#pragma once
// Fakes for the serial scan: a clock that moves only when the code sleeps or waits, and ports
// that answer from a script.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/serial/device_link.hpp"

namespace dv::test {

using transport::serial::milliseconds;

struct FakeClock {
  transport::SteadyTime t{std::chrono::hours(1000)};
  void advance(milliseconds d) { t += d; }
};

// A port whose reads return scripted chunks; an empty chunk, or the end of the script, is a read
// that waits out its time-out.
class ScriptedPort final : public transport::serial::ProbePort {
 public:
  ScriptedPort(FakeClock& clock, milliseconds timeout, std::deque<std::string> reads,
               std::vector<std::pair<transport::SteadyTime, std::string>>& writes)
      : clock_(clock), timeout_(timeout), reads_(std::move(reads)), writes_(writes) {}
  Expected<std::size_t, transport::serial::SerialError> read(std::span<std::uint8_t> buf) override {
    if (reads_.empty() || reads_.front().empty()) {
      if (!reads_.empty()) reads_.pop_front();
      clock_.advance(timeout_);
      return std::size_t{0};
    }
    auto& chunk = reads_.front();
    const std::size_t n = std::min(buf.size(), chunk.size());
    std::copy_n(chunk.begin(), n, buf.begin());
    chunk.erase(0, n);
    if (chunk.empty()) reads_.pop_front();
    return n;
  }
  void write(std::span<const std::uint8_t> bytes) override {
    writes_.push_back({clock_.t, std::string(bytes.begin(), bytes.end())});
  }

 private:
  FakeClock& clock_;
  milliseconds timeout_;
  std::deque<std::string> reads_;
  std::vector<std::pair<transport::SteadyTime, std::string>>& writes_;
};

// The system as a scan sees it, all scripted.
struct FakeSystem {
  FakeClock clock;
  std::vector<platform::SerialPortInfo> ports;
  int list_failures = 0;                                   // the first calls to the port list that throw
  std::map<std::string, std::deque<std::string>> answers;  // port → what it sends when opened
  std::map<std::string, transport::serial::SerialError> open_errors;
  std::set<std::string> unusable;                                       // foreign ports that fail the check
  std::map<std::string, transport::serial::SerialError> access_errors;  // hinted ports this user may not open
  bool monitor_running = false;
  std::vector<std::string> args{"dorvalink-studio"};
  std::optional<std::filesystem::path> data_folder;

  std::vector<std::string> opened;         // every probe or check open, in order
  std::vector<std::string> usable_checks;  // every openability check
  std::vector<milliseconds> sleeps;
  int list_calls = 0;
  int monitor_queries = 0;
  std::vector<std::pair<transport::SteadyTime, std::string>> writes;

  transport::serial::DeviceLinkFacilities facilities() {
    transport::serial::DeviceLinkFacilities f;
    f.open_probe = [this](const std::string& name, milliseconds timeout) -> transport::serial::ProbeOpen {
      opened.push_back(name);
      if (auto e = open_errors.find(name); e != open_errors.end()) return unexpected(e->second);
      return std::make_unique<ScriptedPort>(clock, timeout, answers[name], writes);
    };
    f.list_ports = [this] {
      ++list_calls;
      if (list_calls <= list_failures) throw std::runtime_error("no list");
      return ports;
    };
    f.port_usable = [this](const std::string& name) {
      usable_checks.push_back(name);
      return !unusable.count(name);
    };
    f.port_access = [this](const std::string& name) -> std::optional<transport::serial::SerialError> {
      if (auto e = access_errors.find(name); e != access_errors.end()) return e->second;
      return std::nullopt;
    };
    f.monitor_running = [this] {
      ++monitor_queries;
      return monitor_running;
    };
    f.arguments = [this] { return args; };
    f.data_folder = [this] { return data_folder; };
    f.now = [this] { return clock.t; };
    f.sleep = [this](milliseconds d) {
      sleeps.push_back(d);
      clock.advance(d);
    };
    return f;
  }

  void keyboard_port(const std::string& name, std::optional<unsigned> interface_number,
                     std::optional<std::string> product = {}) {
    ports.push_back({name, platform::UsbPortInfo{0x1d50, 0x615e, std::move(product), interface_number}, false});
  }
  void usb_port(const std::string& name, std::uint16_t vid, std::optional<std::string> product) {
    ports.push_back({name, platform::UsbPortInfo{vid, 0x0001, std::move(product), 0}, false});
  }
  void plain_port(const std::string& name, bool bluetooth = false) { ports.push_back({name, std::nullopt, bluetooth}); }
};

}  // namespace dv::test
