#pragma once
// Polls a condition that another thread or process makes true, for tests that can only look at the
// outcome (a window on the X server, a file another program writes).
#include <chrono>
#include <thread>

namespace dv::test {

// Whether pred holds within `limit`, asked every 20 ms and once more at the end.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

}  // namespace dv::test
