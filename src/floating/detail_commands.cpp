// The task card: the capsule page hands over numbered requests, the card window is placed at each
// new frame and shown only when the card page reports the stored revision rendered; the card's
// user actions go back to the capsule page.
#include "core/pixels.hpp"
#include "floating/floating_commands.hpp"
#include "floating/floating_config.hpp"
#include "floating/floating_detail_store.hpp"
#include "floating/floating_limits.hpp"
#include "floating/window_work.hpp"

#include <algorithm>
#include <array>

namespace dv::floating {
namespace {

const std::string kCapsule(kCapsuleWindow);
const std::string kCard(kCardWindow);

// Actions passed on unchanged to the capsule page. "ready" and "ready-focus" are absent because
// detail_action handles them itself before consulting this list.
constexpr std::array<std::string_view, 11> kRelayed = {"enter", "leave",  "focus", "blur",        "dismiss", "left",
                                                       "top",   "bottom", "right", "open-client", "close"};

shell::WindowOptions card_window(bool always_on_top) {
  auto o =
      floating_window(kCard, "index.html?window=floating-detail", "Dorvalink task details", {276, 276}, always_on_top);
  o.visible = false;
  o.focus = false;  // neither focused nor focusable until a "ready-focus"
  return o;
}

// Expects a frame that has passed frame_within_limits. The size is rounded up so that a fractional
// frame is not cut off: a width of 276.2 becomes 277.
void place_card(shell::App& app, const FloatingRect& frame) {
  must(app.set_physical_position(kCard, {round_i32(frame.x), round_i32(frame.y)}), "move", kCard);
  must(app.set_physical_size(kCard, {ceil_u32(frame.width), ceil_u32(frame.height)}), "resize", kCard);
}

// The store is emptied before the window work, so a "ready" arriving from then on finds no
// revision and cannot show the card again. The window is only hidden, ready for the next request.
void withdraw(shell::App& app) {
  floating_detail_store().exchange(std::nullopt);
  on_ui(app, [&] {
    if (!app.window_exists(kCard)) return;
    app.emit("floating-detail-update", nullptr);
    must(app.hide(kCard), "hide", kCard);
  });
}

}  // namespace

// The request is parsed first, so a malformed one is rejected even with no capsule open. The
// frame's limits are checked later, so an out-of-range frame is dropped silently when the capsule
// is closed or click-through is on.
void update_detail(shell::App& app, const std::optional<Json>& detail) {
  if (!detail) return withdraw(app);
  const FloatingDetailRequest request = read_argument(read_detail_request, "floating_update_detail", "detail", *detail);
  if (!app.window_exists(kCapsule)) return;
  const FloatingConfig config = load_floating_config_locked();
  if (config.click_through) return;  // no card while the capsule lets the pointer through
  if (!frame_within_limits(request.frame)) throw CommandFailure(std::string("Invalid floating detail frame"));
  // Stored before the page is told, so that its "ready" answer finds this revision. The replaced
  // request comes back in the same step, which keeps the frame comparison below right when updates
  // overlap.
  const auto previous = floating_detail_store().exchange(request);
  on_ui(app, [&] {
    if (!app.window_exists(kCard)) {
      must(app.create_window(card_window(config.always_on_top)), "create", kCard);
      place_card(app, request.frame);
    } else if (!previous || previous->frame != request.frame) {
      // A new view in an unchanged frame skips this and only emits. After a withdrawal there is no
      // previous request, so the card is placed again.
      place_card(app, request.frame);
    }
    // Sent last, when the store and the window's frame already match the request.
    app.emit("floating-detail-update", to_json(request));
  });
}

Json get_detail() {
  const auto request = floating_detail_store().get();
  return request ? to_json(*request) : Json(nullptr);
}

void detail_action(shell::App& app, const std::string& action, std::optional<std::uint64_t> revision) {
  if (action == "ready" || action == "ready-focus") {
    const bool wants_focus = action == "ready-focus";
    const auto stored = floating_detail_store().revision();
    // With revision 8 stored, a "ready" for 7 is ignored; so is one that arrives after a
    // withdrawal or carries no revision.
    if (!stored || !revision || *revision != *stored) return;  // a late answer for an older request
    if (!app.window_exists(kCard)) return;
    if (!must(app.is_visible(kCard), "query the visibility of", kCard)) {
      // The focus mode is set before showing, so a plain "ready" brings up a card that cannot take
      // the focus. A card already visible keeps its mode.
      must(app.set_focusable(kCard, wants_focus), "set the focus mode of", kCard);
      must(app.show(kCard), "show", kCard);
    }
    if (wants_focus) {
      // Needed for a card that was already visible, whose focus mode the block above left alone.
      must(app.set_focusable(kCard, true), "set the focus mode of", kCard);
      must(app.focus(kCard), "focus", kCard);
    }
    return;
  }
  if (std::find(kRelayed.begin(), kRelayed.end(), action) == kRelayed.end())
    throw CommandFailure(std::string("Invalid floating detail action"));
  if (app.window_exists(kCapsule)) app.emit("floating-detail-action", action);
}

Json floating_get_detail() { return get_detail(); }

void floating_detail_action(shell::App& app, std::string action, std::optional<std::uint64_t> revision) {
  detail_action(app, action, revision);
}

Task<void> floating_update_detail(shell::App& app, Runtime& runtime, std::optional<Json> detail) {
  auto job = [&app, detail = std::move(detail)] { update_detail(app, detail); };
  co_await runtime.blocking(std::move(job));
}

}  // namespace dv::floating
