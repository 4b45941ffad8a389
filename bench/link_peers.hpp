#pragma once
// What the link benchmarks share: a pty that echoes every byte back, and a shell that counts the
// bytes coming back as "connection_data".
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/null_app.hpp"

namespace dv::bench {

// A pty whose master side echoes every byte back, as a keyboard answering at once would.
struct EchoPeer {
  int master = -1, slave = -1;
  std::string path;
  std::thread echo;
  std::atomic<bool> stop{false};

  EchoPeer() {
    ::openpty(&master, &slave, nullptr, nullptr, nullptr);
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    path = ::ttyname(slave);
    echo = std::thread([this] {
      std::vector<std::uint8_t> buf(4096);
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(master, buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(master, buf.data() + done, static_cast<std::size_t>(n - done));
          if (w <= 0) return;
          done += w;
        }
      }
    });
  }
  ~EchoPeer() {
    stop = true;
    echo.join();
    ::close(master);
    if (slave >= 0) ::close(slave);
  }
};

// Counts the bytes that come back as "connection_data".
class CountingApp : public test::NullApp {
 public:
  void emit(std::string_view event, const Json& payload) override {
    if (event != "connection_data") return;
    std::lock_guard lock(mutex_);
    received_ += payload["data"].size();
    changed_.notify_all();
  }
  void wait_total(std::size_t total) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return received_ >= total; });
  }
  std::size_t received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
};

}  // namespace dv::bench
