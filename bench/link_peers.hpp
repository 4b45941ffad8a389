#pragma once
// What the link benchmarks share: a pty that echoes every byte back, a block sent as the page sends
// it, and a shell that counts the bytes coming back as "connection_data".
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/dispatcher.hpp"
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

// Sends one block through the dispatcher and waits for its reply. A reply given on the spot costs
// no wake-up here, as in the shell; only one given later by a task is waited for.
inline void send_block(CommandContext& ctx, shell::Bytes body) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable replied;
    std::optional<bool> ok;
  } waiter;
  invoke_dispatch({"transport_send_data", std::move(body), "main", shell::Reply([&waiter](bool ok, Json) {
                     std::lock_guard lock(waiter.mutex);
                     waiter.ok = ok;
                     waiter.replied.notify_one();
                   })},
                  ctx);
  std::unique_lock lock(waiter.mutex);
  waiter.replied.wait(lock, [&] { return waiter.ok.has_value(); });
  if (!*waiter.ok) {
    std::fprintf(stderr, "bench: transport_send_data rejected\n");
    std::exit(1);
  }
}

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// What a relay benchmark reports: throughput of 1,024-byte blocks, and the round trip of a small one.
struct Figures {
  double mb_per_s;
  double p50_us, p99_us;
};

inline void percentiles(std::vector<double>& samples, Figures& f) {
  std::sort(samples.begin(), samples.end());
  f.p50_us = samples[samples.size() / 2];
  f.p99_us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// The limit: `bytes` written to a raw pty echo in 1,024-byte blocks while a thread reads them back
// with reads of 1,024 bytes, as the link's reader makes them; then `trips` round trips of 64 bytes.
inline Figures raw_pty_echo(std::size_t bytes, int trips) {
  EchoPeer peer;
  Figures f{};
  const int fd = peer.slave;
  std::vector<std::uint8_t> block(1024, 0x5a), back(1024);
  const auto start = Clock::now();
  std::thread reader([&] {
    std::size_t got = 0;
    while (got < bytes) {
      const ssize_t n = ::read(fd, back.data(), back.size());
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
  });
  for (std::size_t sent = 0; sent < bytes; sent += block.size())
    if (::write(fd, block.data(), block.size()) < 0) break;
  reader.join();
  f.mb_per_s = static_cast<double>(bytes) / 1e6 / seconds_since(start);

  std::vector<double> samples;
  std::vector<std::uint8_t> small(64, 0xab);
  for (int i = 0; i < trips; ++i) {
    const auto t = Clock::now();
    if (::write(fd, small.data(), small.size()) < 0) break;
    for (std::size_t got = 0; got < small.size();) {
      const ssize_t n = ::read(fd, back.data(), small.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    samples.push_back(seconds_since(t) * 1e6);
  }
  percentiles(samples, f);
  return f;
}

// Counts the bytes that come back as "connection_data" (given as JSON text, one number a byte).
class CountingApp : public test::NullApp {
 public:
  void emit_json_text(std::string_view event, std::string payload_json) override {
    if (event != "connection_data") return;
    const auto data = std::string_view(payload_json).substr(payload_json.find('['));
    const std::size_t bytes = data.size() > 3 ? std::count(data.begin(), data.end(), ',') + 1 : 0;  // "[]}" is empty
    std::lock_guard lock(mutex_);
    received_ += bytes;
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
