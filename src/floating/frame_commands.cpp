// The capsule's frames in physical pixels for the page's placement engine, its docked placement,
// the desktop around it, and the three logical-pixel commands.
#include "core/pixels.hpp"
#include "floating/floating_commands.hpp"
#include "floating/floating_config.hpp"
#include "floating/floating_detail_store.hpp"
#include "floating/floating_limits.hpp"
#include "floating/window_work.hpp"

#include <algorithm>

namespace dv::floating {
namespace {

const std::string kCapsule(kCapsuleWindow);

// Checked before the window is touched, so that a closed capsule rejects with this text and not
// with a "cannot ..." text from must.
void require_capsule(shell::App& app) {
  if (!app.window_exists(kCapsule)) throw CommandFailure(std::string("Floating window is closed"));
}

}  // namespace

// Each window reading goes through must, so one failed reading rejects the call and the page does
// not get a half-filled environment. The command table runs it on the UI thread, which is why it
// needs no on_ui.
Json get_environment(shell::App& app) {
  require_capsule(app);
  FloatingEnvironment e;
  const auto cursor = must(app.cursor_position(), "read the pointer position for", kCapsule);
  e.cursor_x = cursor.x;
  e.cursor_y = cursor.y;
  for (const auto& m : app.monitors())
    e.monitors.push_back({{m.work_position.x, m.work_position.y, m.work_size.width, m.work_size.height}, m.scale});
  // The position is that of the outer corner while the size is the inner one; the page has to
  // treat the two accordingly.
  const auto position = must(app.outer_position(kCapsule), "read the position of", kCapsule);
  const auto size = must(app.inner_size(kCapsule), "read the size of", kCapsule);
  e.placement = load_floating_config_locked().placement;
  e.scale = must(app.scale_factor(kCapsule), "read the scale factor of", kCapsule);
  e.window = {position.x, position.y, size.width, size.height};
  return to_json(e);
}

// The argument is read and checked before any window call, so a bad frame changes nothing. After
// that there is no rollback: when the resize fails, the window has already moved and is not shown
// by this call.
void apply_frame(shell::App& app, const Json& frame_argument) {
  const FloatingRect frame = read_argument(read_floating_rect, "floating_apply_frame", "frame", frame_argument);
  if (!frame_within_limits(frame)) throw CommandFailure(std::string("Invalid floating window frame"));
  require_capsule(app);
  // Positions use the signed conversion, as a monitor left of or above the primary one has
  // negative coordinates; sizes use the unsigned one.
  must(app.set_physical_position(kCapsule, {round_i32(frame.x), round_i32(frame.y)}), "move", kCapsule);
  must(app.set_physical_size(kCapsule, {ceil_u32(frame.width), ceil_u32(frame.height)}), "resize", kCapsule);
  must(app.show(kCapsule), "show", kCapsule);
}

// Only stores the placement: the window is not moved and need not be open.
void save_placement(const Json& placement_argument) {
  const CapsulePlacement placement =
      read_argument(read_capsule_placement, "floating_save_placement", "placement", placement_argument);
  if (!placement_within_limits(placement)) throw CommandFailure(std::string("Invalid floating window placement"));
  // Just this one member changes. Stored x and y stay as they are, though the placement wins over
  // them.
  update_floating_config([&](FloatingConfig& stored) { stored.placement = placement; });
}

// A closed window gives null, not a rejection. Otherwise the physical corner is divided by the
// scale: (300, 150) at scale 1.5 gives [200, 100].
Json get_position(shell::App& app) {
  return on_ui(app, [&]() -> Json {
    if (!app.window_exists(kCapsule)) return nullptr;
    const auto position = must(app.outer_position(kCapsule), "read the position of", kCapsule);
    // An unknown scale counts as 1, which returns the physical position unchanged, whereas an
    // unknown position rejects.
    const double scale = app.scale_factor(kCapsule).value_or(1.0);
    return Json::array({position.x / scale, position.y / scale});
  });
}

// Does nothing when the capsule is closed, unlike apply_frame, which rejects.
void move(shell::App& app, double x, double y) {
  on_ui(app, [&] {
    if (app.window_exists(kCapsule)) must(app.set_position(kCapsule, {x, y}), "move", kCapsule);
  });
}

// Clamps the width to 42..124 and the height to 42..138 logical pixels, so 200 by 10 becomes 124
// by 42. With 42.0 as the first argument of std::max, a NaN also ends up as 42.
void set_size(shell::App& app, double width, double height) {
  on_ui(app, [&] {
    if (app.window_exists(kCapsule))
      must(app.set_size(kCapsule, {std::min(124.0, std::max(42.0, width)), std::min(138.0, std::max(42.0, height))}),
           "resize", kCapsule);
  });
}

bool transparency_supported(shell::App& app) { return app.transparency_supported(); }

Json floating_get_environment(shell::App& app) { return get_environment(app); }
void floating_apply_frame(shell::App& app, Json frame) { apply_frame(app, frame); }
void floating_save_placement(Json placement) { save_placement(placement); }
bool floating_transparency_supported(shell::App& app) { return transparency_supported(app); }

// The job runs on a worker, which waits in on_ui for the UI step, so neither the coroutine's
// thread nor the UI thread is held up. It keeps a reference to app, which must outlive it.
Task<Json> floating_get_position(shell::App& app, Runtime& runtime) {
  auto job = [&app] { return get_position(app); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<void> floating_move(shell::App& app, Runtime& runtime, double x, double y) {
  auto job = [&app, x, y] { move(app, x, y); };
  co_await runtime.blocking(std::move(job));
}

Task<void> floating_set_size(shell::App& app, Runtime& runtime, double width, double height) {
  auto job = [&app, width, height] { set_size(app, width, height); };
  co_await runtime.blocking(std::move(job));
}

}  // namespace dv::floating
