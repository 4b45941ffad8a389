// The capsule window and its settings: open, close, configure and place it.
#include "core/pixels.hpp"
#include "floating/floating_commands.hpp"
#include "floating/floating_config.hpp"
#include "floating/floating_detail_store.hpp"
#include "floating/window_work.hpp"

#include <algorithm>

namespace dv::floating {
namespace {

const std::string kCapsule(kCapsuleWindow);
const std::string kCard(kCardWindow);

shell::WindowOptions capsule_window(const FloatingConfig& config) {
  return floating_window(kCapsule, "index.html?window=floating", "Dorvalink", {124, 42}, config.always_on_top);
}

// The stored placement, else the remembered logical position, else the default spot: 148·s left of
// the primary work area's right edge and 24·s below its top. Setter failures are ignored.
void apply_floating_position(shell::App& app, const FloatingConfig& config) {
  if (config.placement) {
    app.set_physical_position(kCapsule, {trunc_i32(config.placement->x), trunc_i32(config.placement->y)});
    return;
  }
  if (config.x && config.y) {
    app.set_position(kCapsule, {*config.x, *config.y});
    return;
  }
  const auto monitors = app.monitors();
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
  // Without a primary monitor the capsule stays where the shell created it.
  if (primary == monitors.end()) return;
  const double s = primary->scale;
  // For a 1920-wide work area at the origin and s = 1.5, x = 1920 - 222 = 1698 and y = 36. The max
  // keeps x at the area's left edge when it is narrower than 148·s.
  app.set_physical_position(kCapsule,
                            {round_i32(primary->work_position.x + std::max(primary->work_size.width - 148 * s, 0.0)),
                             round_i32(primary->work_position.y + 24 * s)});
}

// Keeps where the capsule is, in logical pixels, unless a docked placement is stored.
void remember_floating_position(shell::App& app) {
  const auto position = app.outer_position(kCapsule);
  if (!position) return;
  // An unreadable scale counts as 1. At scale 1.5 a physical x of 300 is stored as 200.
  const double scale = app.scale_factor(kCapsule).value_or(1.0);
  try {
    update_floating_config([&](FloatingConfig& stored) {
      // Tested inside the update, under the settings lock, so a placement saved a moment earlier
      // by another thread is still respected.
      if (stored.placement) return;
      stored.x = position->x / scale;
      stored.y = position->y / scale;
    });
  } catch (const std::exception&) {
    // Remembering is best effort.
  }
}

FloatingConfig config_argument(std::string_view command, const Json& config) {
  return read_argument(read_floating_config, command, "config", config);
}

}  // namespace

bool is_open(shell::App& app) { return app.window_exists(kCapsule); }

// The card is cleared here even though toggle has already done so: an update_detail arriving while
// the capsule was still open could have stored a request and created the card again.
void capsule_closed(shell::App& app) {
  close_floating_detail(app);
  app.emit("floating_closed", nullptr);
}

// Returns whether the capsule is open afterwards. The config argument is read before `open` is
// looked at, so a malformed one is rejected even on closing, but its settings are stored only on
// opening.
bool toggle(shell::App& app, bool open, const Json& config) {
  const FloatingConfig request = config_argument("floating_toggle", config);
  if (!open) {
    // Done before the existence check, so a card left without its capsule is removed too.
    close_floating_detail(app);
    if (!app.window_exists(kCapsule)) return false;
    // Must come before the close, since the position can be read only while the window exists.
    remember_floating_position(app);
    // A capsule closed meanwhile by other means counts as closed.
    if (on_ui(app, [&] { return app.window_exists(kCapsule) && !app.close(kCapsule); })) must(false, "close", kCapsule);
    capsule_closed(app);
    return false;
  }
  // The settings are saved before any window work, so they stay stored even if creating the window
  // then fails.
  const FloatingConfig merged = merge_floating_config(request);
  on_ui(app, [&] {
    // An open capsule gets the new settings and comes to the front, but is not moved.
    if (app.window_exists(kCapsule)) {
      app.set_always_on_top(kCapsule, merged.always_on_top);
      app.set_ignore_cursor_events(kCapsule, merged.click_through);
      app.show(kCapsule);
      app.focus(kCapsule);
      return;
    }
    must(app.create_window(capsule_window(merged)), "create", kCapsule);
    app.set_always_on_top(kCapsule, merged.always_on_top);
    app.set_ignore_cursor_events(kCapsule, merged.click_through);
    apply_floating_position(app, merged);
    app.set_ignore_cursor_events(kCapsule, merged.click_through);
  });
  return true;
}

// Returns the merged record rather than the request: x and y left out of the request come back
// with their stored values, and a placement in the request is ignored.
Json set_config(shell::App& app, const Json& config) {
  const FloatingConfig merged = merge_floating_config(config_argument("floating_set_config", config));
  on_ui(app, [&] {
    if (app.window_exists(kCapsule)) {
      app.set_always_on_top(kCapsule, merged.always_on_top);
      app.set_ignore_cursor_events(kCapsule, merged.click_through);
    }
    if (app.window_exists(kCard)) {
      app.set_always_on_top(kCard, merged.always_on_top);
      // update_detail accepts no new card while click-through is on, so one already on screen is
      // hidden as well. The window and the stored request both stay.
      if (merged.click_through) app.hide(kCard);
    }
  });
  return to_json(merged);
}

// The file is reset first; the record it returns has no placement, x or y, so
// apply_floating_position falls through to the default spot. The event follows the move and is
// sent only if the capsule was open.
void reset_position(shell::App& app) {
  const FloatingConfig record = reset_floating_config();
  const bool open = on_ui(app, [&] {
    if (!app.window_exists(kCapsule)) return false;
    apply_floating_position(app, record);
    return true;
  });
  if (open) app.emit("floating-layout-reset", nullptr);
}

Json get_config() { return to_json(load_floating_config_locked()); }

Task<bool> floating_is_open(shell::App& app, Runtime& runtime) {
  auto job = [&app] { return is_open(app); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<bool> floating_toggle(shell::App& app, Runtime& runtime, bool open, Json config) {
  // The job owns the config, so it stays valid on the pool thread. The app is captured by
  // reference and must outlive the job.
  auto job = [&app, open, config = std::move(config)] { return toggle(app, open, config); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<Json> floating_set_config(shell::App& app, Runtime& runtime, Json config) {
  auto job = [&app, config = std::move(config)] { return set_config(app, config); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<void> floating_reset_position(shell::App& app, Runtime& runtime) {
  auto job = [&app] { reset_position(app); };
  co_await runtime.blocking(std::move(job));
}

Task<Json> floating_get_config(Runtime& runtime) {
  auto job = [] { return get_config(); };
  co_return co_await runtime.blocking(std::move(job));
}

}  // namespace dv::floating
