/*
 * Implements Clock with the standard library's clocks and a real thread sleep, in one shared
 * object built on the first call.
 */
#include "core/clock.hpp"

#include <thread>

namespace dv {
namespace {

class SystemClock final : public Clock {
 public:
  WallTime wall() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady() const override { return std::chrono::steady_clock::now(); }
  void sleep(Millis d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace dv
