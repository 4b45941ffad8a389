#pragma once
// Time as a time rule sees it: wall time for the texts and dates written, a steady time for
// intervals (a wall clock set back must not stall a 3 s probe or a 2 s mode read), and sleeping.
// Every time rule takes a Clock so tests drive it with a fake.
#include <chrono>

namespace dv {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime wall() const = 0;
  virtual SteadyTime steady() const = 0;
  virtual void sleep(Millis d) = 0;
};

// The real clocks of the system.
Clock& system_clock();

// A clock that only moves when told to; sleep() advances it. For tests and simulations.
class ManualClock : public Clock {
 public:
  explicit ManualClock(WallTime start) : wall_(start) {}
  WallTime wall() const override { return wall_; }
  SteadyTime steady() const override { return steady_; }
  void sleep(Millis d) override { advance(d); }
  void advance(std::chrono::nanoseconds d) {
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    steady_ += std::chrono::duration_cast<SteadyTime::duration>(d);
  }
  // Moves only the wall clock, as a user or NTP setting the time does.
  void set_wall(WallTime t) { wall_ = t; }

 private:
  WallTime wall_;
  SteadyTime steady_{};
};

}  // namespace dv
