#pragma once
// A command context over a real runtime and an App that has no windows (it records the events it
// is asked to send), and a call whose reply is recorded together with the thread that gave it.
#include "commands/command_context.hpp"
#include "shell/call.hpp"
#include "support/null_app.hpp"
#include "transport/active_connection.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dv::test {

class NoWindowsApp : public NullApp {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }

  // Events sent to every window, in order.
  std::vector<std::pair<std::string, Json>> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
};

struct Outcome {
  bool ok = false;
  Json value;
  std::thread::id thread;
  int settlements = 0;
};

// One call and what became of its reply.
struct RecordedCall {
  shell::CommandCall call;
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
  std::future<void> settled = done->get_future();

  RecordedCall(std::string name, shell::Body body, std::string window = "main") {
    call.name = std::move(name);
    call.body = std::move(body);
    call.window = std::move(window);
    call.reply = shell::Reply([o = outcome, d = done](bool ok, Json value) {
      o->ok = ok;
      o->value = std::move(value);
      o->thread = std::this_thread::get_id();
      if (++o->settlements == 1) d->set_value();
    });
  }

  bool answered() const { return settled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Waits for a task's reply; a generous bound only so that a lost reply fails instead of hanging.
  const Outcome& wait() {
    if (settled.wait_for(std::chrono::seconds(30)) != std::future_status::ready) throw std::runtime_error("no reply");
    return *outcome;
  }
};

struct CommandHarness {
  NoWindowsApp app;
  Runtime runtime{2, 2};
  transport::ActiveConnection connection;
  CommandContext ctx{app, runtime, connection};
};

}  // namespace dv::test
