/*
 * Blocks the calling thread until the radio is on, its notices end or the limit passes, with the
 * callbacks reporting through a shared, mutex-guarded state.
 */
#include "transport/gatt/adapter_wait.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace dv::transport::gatt {

using platform::ble::BleError;

Expected<Radio, BleError> wait_until_powered(platform::ble::Adapter& adapter, std::chrono::milliseconds limit) {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool on = false;
    bool ended = false;
  };
  // Each callback holds its own reference, so the mutex outlives this call if a callback still
  // does.
  auto state = std::make_shared<State>();
  // Taken before the subscription and the read, so the time they use counts towards the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto watch = adapter.watch_powered(
      [state](bool on) {
        if (!on) return;
        std::lock_guard lock(state->mutex);
        state->on = true;
        state->cv.notify_all();
      },
      [state] {
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->cv.notify_all();
      });
  if (!watch) return unexpected(watch.error());
  // Read only after subscribing: a radio that turns on between the two steps is caught by the
  // notice.
  auto powered = adapter.powered();
  if (!powered) return unexpected(powered.error());
  if (*powered) return Radio::on;
  std::unique_lock lock(state->mutex);
  // A notice that comes together with the deadline counts: the state is looked at before the clock.
  state->cv.wait_until(lock, deadline, [&] { return state->on || state->ended; });
  if (state->on) return Radio::on;
  if (state->ended) return unexpected(BleError{"adapter event stream closed unexpectedly", ""});
  return Radio::stayed_off;
}

}  // namespace dv::transport::gatt
