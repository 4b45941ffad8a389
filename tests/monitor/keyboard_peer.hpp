/*
 * Runs a thread that polls the master end, cuts what arrives into lines and keeps them, while the
 * test looks at them through lines() or wait_for(). One mutex covers the kept lines, the unplugged
 * flag and the writes to the port, so the thread's answers and the text from send() do not mix.
 * The destructor stops the thread and joins it before the members it uses go away.
 */
#pragma once
// The keyboard's side of the status port on a pseudo-terminal: answers "PING" with "PONG" and the
// current layer, records every line the monitor sends.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.hpp"

namespace dv::monitor::testing {

class KeyboardPeer {
 public:
  explicit KeyboardPeer(bool answers = true, int layer = 0) : answers_(answers), layer_(layer) {
    thread_ = std::thread([this] { loop(); });
  }
  ~KeyboardPeer() {
    stop_ = true;
    thread_.join();
  }

  const std::string& path() const { return pty_.slave_path(); }
  dv::test::Pty& pty() { return pty_; }
  void send(const std::string& text) {
    std::lock_guard lock(mu_);
    pty_.write(text);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Waits (bounded) until a line starting with prefix arrived; returns it or "".
  std::string wait_for(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& l : lines())
        if (l.rfind(prefix, 0) == 0) return l;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  void unplug() {
    std::lock_guard lock(mu_);
    unplugged_ = true;
    pty_.close_master();
  }

 private:
  void loop() {
    std::string partial;
    while (!stop_) {
      int fd;
      {
        std::lock_guard lock(mu_);
        if (unplugged_) return;
        fd = pty_.master();
      }
      pollfd p{fd, POLLIN, 0};
      // The wait ends after 20 ms at the latest, so a stop or an unplug is noticed even when the
      // monitor sends nothing.
      if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[1024];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) continue;
      partial.append(buf, static_cast<size_t>(n));
      // A read may end inside a line: "PI" stays in partial until "NG" and the newline have come.
      // One read may also bring several lines.
      for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
        const std::string line = partial.substr(0, nl);
        partial.erase(0, nl + 1);
        std::lock_guard lock(mu_);
        lines_.push_back(line);
        if (line == "PING" && answers_) pty_.write("PONG\nL:" + std::to_string(layer_) + "\n");
      }
    }
  }

  dv::test::Pty pty_;
  bool answers_;
  int layer_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  bool unplugged_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dv::monitor::testing
