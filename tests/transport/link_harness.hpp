#pragma once
// What the link tests share: a shell that records events, a runtime, and running a command body
// to its reply.
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_failure.hpp"
#include "core/runtime.hpp"
#include "shell/call.hpp"
#include "support/null_app.hpp"
#include "transport/commands.hpp"

namespace dv::test {

struct Event {
  std::string name;
  Json payload;
};

class RecordingApp : public NullApp {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }

  std::vector<Event> events(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until `done()` holds, re-checking at every event (a generous cap stops a hung test).
  template <class Pred>
  bool wait_for(Pred done, std::chrono::milliseconds cap = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + cap;
    for (;;) {
      std::unique_lock lock(mutex_);
      const auto seen = events_.size();
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (!changed_.wait_until(lock, until, [&] { return events_.size() != seen; })) return done();
    }
  }

  // The bytes of every "connection_data" of one link, joined.
  std::vector<std::uint8_t> data_of(std::uint64_t id) const {
    std::vector<std::uint8_t> out;
    for (const auto& e : events("connection_data"))
      if (e.payload["connectionId"] == id)
        for (const auto& b : e.payload["data"]) out.push_back(b.get<std::uint8_t>());
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

struct Outcome {
  bool ok;
  Json value;
};

// Runs a command body on the runtime and waits for its reply.
inline Outcome run_body(Runtime& runtime, Task<Json> body) {
  auto future = asio::co_spawn(runtime.io(), std::move(body), asio::use_future);
  try {
    return {true, future.get()};
  } catch (const CommandFailure& f) {
    return {false, f.value()};
  }
}

// transport_send_data as the dispatcher runs it; the future holds its reply, which a full queue
// gives once it takes the block.
inline std::future<Outcome> start_send_data(transport::ActiveConnection& connection, const shell::Body& body) {
  auto done = std::make_shared<std::promise<Outcome>>();
  auto future = done->get_future();
  const shell::Reply reply([done](bool ok, Json value) { done->set_value({ok, std::move(value)}); });
  try {
    if (auto value = transport::transport_send_data(connection, body, reply)) reply.resolve(std::move(*value));
  } catch (const CommandFailure& f) {
    reply.reject(f.value());
  }
  return future;
}

inline Outcome send_data(transport::ActiveConnection& connection, const shell::Body& body) {
  return start_send_data(connection, body).get();
}

template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  return asio::co_spawn(runtime.io(), std::move(task), asio::use_future).get();
}

// A block for transport_send_data: the connection id (8 bytes, little end first), then the payload.
inline shell::Bytes frame(std::uint64_t id, std::vector<std::uint8_t> payload = {}) {
  shell::Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace dv::test
