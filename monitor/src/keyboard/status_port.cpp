/*
 * Finds the serial port that answers PING and keeps it open as link_. search_if_due() probes the
 * candidates and reopens the one that answered; a failed read() or send_status() drops link_,
 * which makes the search active again. next_due() tells the caller when to come back for the timed
 * work.
 */
#include "keyboard/status_port.hpp"

#include <algorithm>

#include "keyboard/line_protocol.hpp"

namespace dv::monitor {
namespace {

constexpr Millis kProbeTimeout{200};
constexpr Millis kProbeSettle{200};
constexpr Millis kPongWait{700};
constexpr Millis kPongCheck{50};
constexpr Millis kOpenTimeout{500};
constexpr auto kSearchInterval = std::chrono::seconds(3);
constexpr auto kPingInterval = std::chrono::seconds(15);

}  // namespace

bool test_status_port(StatusPortDriver& driver, const std::string& name, Clock& clock) {
  try {
    const auto link = driver.open(name, kProbeTimeout);
    clock.sleep(kProbeSettle);
    // Discards what was already waiting, so that an old PONG is not taken for the answer to this
    // PING.
    link->read_available();
    link->write(kPingLine);
    const SteadyTime sent = clock.steady();
    std::string seen;
    for (;;) {
      // The answer is collected over several reads, so "PO" followed by "NG" still matches. The
      // text is checked before the time, so the last read counts even when it comes after 700 ms.
      seen += link->read_available();
      if (has_pong(seen)) return true;
      if (clock.steady() - sent >= kPongWait) return false;
      clock.sleep(kPongCheck);
    }
  } catch (const std::exception&) {
    return false;  // missing, busy, refused or gone: not this one
  }
}

StatusPort::StatusPort(StatusPortDriver& driver, Clock& clock, const MonitorLog& log)
    : driver_(driver), clock_(clock), log_(log) {}

void StatusPort::search_if_due() {
  if (link_) return;
  const SteadyTime now = clock_.steady();
  if (last_search_ && now - *last_search_ <= kSearchInterval) return;
  // Set before the query, so a failed search also waits out the interval. It marks the start of
  // the search, and a silent candidate alone takes about 0.9 s (200 ms settling plus 700 ms
  // waiting).
  last_search_ = now;
  std::vector<std::string> candidates;
  try {
    candidates = driver_.candidates();
  } catch (const std::exception&) {
    // A failed query is an empty list.
  }
  for (const auto& name : candidates) {
    if (!test_status_port(driver_, name, clock_)) continue;
    try {
      link_ = driver_.open(name, kOpenTimeout);
      name_ = name;
      warned_ = false;
      log_.write("Keyboard status port connected: " + name);
    } catch (const std::exception& e) {
      log_.write("Failed to open " + name + " : " + e.what());
    }
    // The first port that answers ends the search even if reopening it failed; the next try comes
    // with the next due search.
    return;
  }
  // Only a successful open clears the flag, so one absence is reported once.
  if (warned_) return;
  warned_ = true;
  log_.write(candidates.empty() ? "Keyboard serial port not found (connect the keyboard via USB)"
                                : "监控口未识别(PING无响应)，3秒后重试；不占用其它串口");
}

// An empty string means an open port with nothing waiting; none means no port, or one that was
// just closed by the error.
std::optional<std::string> StatusPort::read() {
  if (!link_) return std::nullopt;
  try {
    return link_->read_available();
  } catch (const std::exception& e) {
    log_.write(std::string("Port read error: ") + e.what());
    link_.reset();
    return std::nullopt;
  }
}

void StatusPort::ping_if_due() {
  const SteadyTime now = clock_.steady();
  if (last_ping_ && now - *last_ping_ <= kPingInterval) return;
  last_ping_ = now;  // the timer restarts also without a port
  if (!link_) return;
  try {
    link_->write(kPingLine);
  } catch (const std::exception&) {
    // Best effort: the next ping follows on its interval, and a port that has gone fails its next
    // read, which closes it.
  }
}

SteadyTime StatusPort::next_due() const {
  const SteadyTime now = clock_.steady();
  // Both checks want more than their interval to have passed.
  const SteadyTime ping = last_ping_ ? *last_ping_ + kPingInterval + Millis(1) : now;
  if (link_) return ping;
  return std::min(ping, last_search_ ? *last_search_ + kSearchInterval + Millis(1) : now);
}

// Closing on a failed write lets search_if_due() look for the port again; the line itself is not
// kept for a resend.
void StatusPort::send_status(const std::string& line) {
  if (!link_) return;
  try {
    link_->write(line);
  } catch (const std::exception& e) {
    log_.write(std::string("Port write error: ") + e.what());
    link_.reset();
  }
}

}  // namespace dv::monitor
