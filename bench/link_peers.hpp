#pragma once
// What the link benchmarks share: a pty that echoes every byte back, a block sent as the page sends
// it, and a shell that counts the bytes coming back as "connection_data".
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/command_table.hpp"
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
  };
  // Shared with the reply, which wakes us outside the lock (so that we do not wake only to block on
  // it) and may still touch the waiter after we have gone on.
  const auto waiter = std::make_shared<Waiter>();
  invoke_dispatch({"transport_send_data", std::move(body), "main", shell::Reply([waiter](bool ok, Json) {
                     {
                       std::lock_guard lock(waiter->mutex);
                       waiter->ok = ok;
                     }
                     waiter->replied.notify_one();
                   })},
                  ctx);
  std::unique_lock lock(waiter->mutex);
  waiter->replied.wait(lock, [&] { return waiter->ok.has_value(); });
  if (!*waiter->ok) {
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

// A count of bytes received, added by one thread and waited for by another. The waiter is woken
// once, when the total it waits for is in: a wake-up per addition would cost both threads a
// hand-over per read while a turn drains, which no page makes (it takes each event as it comes).
class ByteCounter {
 public:
  void add(std::size_t bytes) {
    bool reached;
    {
      std::lock_guard lock(mutex_);
      received_ += bytes;
      reached = received_ >= awaited_;
    }
    if (reached) changed_.notify_all();  // outside the lock, so the waiter does not wake only to block on it
  }
  void wait_total(std::size_t total) {
    std::unique_lock lock(mutex_);
    awaited_ = total;
    changed_.wait(lock, [&] { return received_ >= total; });
    awaited_ = nobody;
  }
  std::size_t received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static constexpr std::size_t nobody = SIZE_MAX;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
  std::size_t awaited_ = nobody;  // the total a waiter waits for
};

// One way of relaying bytes to an echo peer and back, as a benchmark measures it.
class RelaySide {
 public:
  virtual ~RelaySide() = default;
  // Sends `bytes` in 1,024-byte blocks and waits until all are back; answers the seconds it took.
  virtual double stream(std::size_t bytes) = 0;
  // One round trip of a 64-byte block, in microseconds.
  virtual double round_trip() = 0;
};

// The limit: bytes echoed over a raw pty, with nothing between the pty and the code that writes and
// reads it.
class RawEcho : public RelaySide {
 public:
  // Written by this thread while another reads them back with reads of 1,024 bytes, as the link's
  // reader makes them.
  double stream(std::size_t bytes) override {
    const int fd = peer_.slave;
    std::vector<std::uint8_t> block(1024, 0x5a);
    std::thread reader([&] {
      std::vector<std::uint8_t> back(1024);
      for (std::size_t got = 0; got < bytes;) {
        const ssize_t n = ::read(fd, back.data(), back.size());
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
    });
    const auto start = Clock::now();  // the reader's start is not the relay's work
    for (std::size_t sent = 0; sent < bytes; sent += block.size())
      if (::write(fd, block.data(), block.size()) < 0) break;
    reader.join();
    return seconds_since(start);
  }

  double round_trip() override {
    const int fd = peer_.slave;
    std::array<std::uint8_t, 64> small;
    small.fill(0xab);
    const auto t = Clock::now();
    if (::write(fd, small.data(), small.size()) < 0) return 0;
    for (std::size_t got = 0; got < small.size();) {
      const ssize_t n = ::read(fd, small.data(), small.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return seconds_since(t) * 1e6;
  }

 private:
  EchoPeer peer_;
};

// The raw echo read back by a thread of its own, which hands each read's count to the writing
// thread, as the link hands each read to the UI thread: the limit for a relay whose reads are seen
// first by a thread other than the one that writes.
class HandedEcho : public RelaySide {
 public:
  HandedEcho() : reader_([this] { read_back(); }) {}
  ~HandedEcho() override {
    stop_ = true;
    reader_.join();
  }

  double stream(std::size_t bytes) override {
    const std::size_t target = counter_.received() + bytes;
    std::vector<std::uint8_t> block(1024, 0x5a);
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < bytes; sent += block.size())
      if (::write(peer_.slave, block.data(), block.size()) < 0) break;
    counter_.wait_total(target);
    return seconds_since(start);
  }

  double round_trip() override {
    const std::size_t target = counter_.received() + 64;
    std::array<std::uint8_t, 64> small;
    small.fill(0xab);
    const auto t = Clock::now();
    if (::write(peer_.slave, small.data(), small.size()) < 0) return 0;
    counter_.wait_total(target);
    return seconds_since(t) * 1e6;
  }

 private:
  // Reads of 1,024 bytes, as the link's reader makes them, each waited for as it waits.
  void read_back() {
    std::vector<std::uint8_t> back(1024);
    while (!stop_) {
      pollfd p{peer_.slave, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(peer_.slave, back.data(), back.size());
      if (n <= 0) return;
      counter_.add(static_cast<std::size_t>(n));
    }
  }

  EchoPeer peer_;
  ByteCounter counter_;
  std::atomic<bool> stop_{false};
  std::thread reader_;  // last: it reads the members above
};

// Measures the sides taking turns: first each streams its share of the bytes in every round, then
// each makes its share of the round trips, the one that goes first changing every round. Whatever
// the machine does meanwhile falls on all alike, and none gains from going first or last. A side's
// throughput is the median of its rounds: on a shared machine one side's rounds vary twofold and
// more (the pty's kernel workers run on cores we do not hold), and a total over a few rounds is as
// much the luck of the turns as the side's own speed; many short rounds and their median are not.
inline std::vector<Figures> take_turns(const std::vector<RelaySide*>& sides, std::size_t bytes, int trips) {
  constexpr std::size_t rounds = 32;
  const std::size_t share = bytes / rounds / 1024 * 1024;
  const int trips_share = std::max(1, trips / static_cast<int>(rounds));
  const auto in_turns = [&](auto&& measure) {
    for (std::size_t round = 0; round < rounds; ++round)
      for (std::size_t turn = 0; turn < sides.size(); ++turn) measure((round + turn) % sides.size());
  };
  std::vector<std::vector<double>> rates(sides.size());
  if (share != 0)
    in_turns([&](std::size_t side) {
      rates[side].push_back(static_cast<double>(share) / 1e6 / sides[side]->stream(share));
    });
  std::vector<std::vector<double>> samples(sides.size());
  in_turns([&](std::size_t side) {
    for (int i = 0; i < trips_share; ++i) samples[side].push_back(sides[side]->round_trip());
  });
  std::vector<Figures> figures(sides.size());
  for (std::size_t side = 0; side < sides.size(); ++side) {
    if (share != 0) {
      std::sort(rates[side].begin(), rates[side].end());
      figures[side].mb_per_s = rates[side][rounds / 2];
    }
    percentiles(samples[side], figures[side]);
  }
  return figures;
}

// The raw pty echo alone: `bytes` streamed, then `trips` round trips of 64 bytes.
inline Figures raw_pty_echo(std::size_t bytes, int trips) {
  RawEcho raw;
  Figures f{};
  f.mb_per_s = static_cast<double>(bytes) / 1e6 / raw.stream(bytes);
  std::vector<double> samples;
  for (int i = 0; i < trips; ++i) samples.push_back(raw.round_trip());
  percentiles(samples, f);
  return f;
}

// The bytes a "connection_data" array text ("[n,...,n]}") stands for. Every block the benchmarks
// send repeats one byte, so every number there has the same text and the count follows from the
// length: counting stands in for the shell's hand-over of the text, which costs the link thread next
// to nothing, so it must not cost a step per byte either.
inline std::size_t numbers_in(std::string_view array) {
  if (array.size() <= 3) return 0;                     // "[]}"
  const std::size_t each = array.find_first_of(",]");  // the first number's digits and its comma
  return (array.size() - 3 + 1) / each;                // the last number has no comma
}

// Counts the bytes that come back as "connection_data" (given as JSON text, one number a byte).
class CountingApp : public test::NullApp {
 public:
  void emit_json_text(std::string_view event, std::string payload_json) override {
    if (event != "connection_data") return;
    const auto data = std::string_view(payload_json).substr(payload_json.find('['));
    counter_.add(numbers_in(data));
  }
  void wait_total(std::size_t total) { counter_.wait_total(total); }
  std::size_t received() { return counter_.received(); }

 private:
  ByteCounter counter_;
};

}  // namespace dv::bench
