/*
 * Keeps windows, events, timers and the clipboard as plain data, so a test decides when things
 * happen. A page message enters through post, reaches the UI thread through invoke_on_ui, is
 * dispatched by the router and comes back through its reply callback. Work from other threads
 * waits in queue_ until a pump takes it, while work started on the UI thread runs at once. mutex_
 * guards the window records, logs, queue and clock and is not recursive, so handlers, tasks and
 * timers are called with it released.
 */
#include "shell/headless/headless_app.hpp"

#include <future>

namespace dv::shell::headless {

// The constructing thread counts as the UI thread from here on, so the same thread should pump.
// router_ takes the members because the handlers parameter has been moved from by then, which
// relies on handlers_ and listeners_ being declared before router_.
HeadlessApp::HeadlessApp(Context context, Handlers handlers)
    : context_(std::move(context)),
      handlers_(std::move(handlers)),
      router_(*this, listeners_, handlers_),
      ui_thread_(std::this_thread::get_id()) {}

HeadlessApp::~HeadlessApp() = default;

Expected<void> HeadlessApp::start() {
  for (const auto& w : context_.windows) create_window(w);
  if (handlers_.setup) return handlers_.setup(*this);
  return {};
}

void HeadlessApp::post(const std::string& window, std::string_view message, std::function<void(bool, Json)> done) {
  const std::string text(message);
  invoke_on_ui([this, window, text, done = std::move(done)]() mutable {
    router_.route(window, text, Reply([this, done = std::move(done)](bool ok, Json value) {
                    // done runs before the counter moves, so a pump_until woken by it finds the
                    // result in place, and before the lock is taken, so done may itself call
                    // methods that lock mutex_.
                    done(ok, std::move(value));
                    std::lock_guard lock(mutex_);
                    ++wakeups_;
                    wake_.notify_all();
                  }));
  });
}

std::optional<Settled> HeadlessApp::call(const std::string& window, std::string_view message,
                                         std::chrono::milliseconds timeout) {
  // Shared with the callback instead of living on the stack: a reply that settles after the
  // timeout still has somewhere valid to write. It has its own mutex because a reply may settle on
  // another thread.
  auto result = std::make_shared<std::optional<Settled>>();
  auto result_mutex = std::make_shared<std::mutex>();
  post(window, message, [result, result_mutex](bool ok, Json value) {
    std::lock_guard lock(*result_mutex);
    *result = Settled{ok, std::move(value)};
  });
  pump_until(
      [&] {
        std::lock_guard lock(*result_mutex);
        return result->has_value();
      },
      timeout);
  std::lock_guard lock(*result_mutex);
  return *result;
}

void HeadlessApp::pump() {
  while (true) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task is off the queue and the lock released before it runs, since it may read state or
    // queue more work. Tasks queued meanwhile are run by the same pump.
    fn();
  }
}

// pred is called without mutex_ held, so it may use the locking getters. On timeout the queue is
// pumped and pred checked once more, so work that arrived at the last moment still counts.
bool HeadlessApp::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pump();
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    // A reply settling on another thread changes wakeups_ without adding to queue_, so the wait
    // watches both. Comparing with the value seen also filters out spurious wake-ups.
    const auto seen = wakeups_;
    if (queue_.empty() && !wake_.wait_until(lock, deadline, [&] { return !queue_.empty() || wakeups_ != seen; })) {
      lock.unlock();
      pump();
      return pred();
    }
  }
}

// Runs f under mutex_, so f must not call a method that locks it again. An unknown label yields
// the value-initialised result of f's return type: false for the setters, nullopt for the queries.
template <class F>
auto HeadlessApp::with_window(std::string_view label, F&& f) -> decltype(f(std::declval<WindowState&>())) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return {};
  return f(it->second);
}

std::optional<WindowState> HeadlessApp::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<Emission> HeadlessApp::emissions() const {
  std::lock_guard lock(mutex_);
  return emissions_;
}

std::vector<Delivery> HeadlessApp::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<std::string> HeadlessApp::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

// An unknown label and a window marked not closable both stop here, before the handlers hear of
// it. Otherwise each handler sees the same event, even after an earlier one vetoed, and the flag
// is read only when all have run.
bool HeadlessApp::request_close(std::string_view label) {
  if (!with_window(label, [](WindowState& w) { return w.closable; })) return false;
  WindowEvent event{std::string(label), WindowEventKind::close_requested};
  for (auto& h : handlers_.window_event) h(*this, event);
  if (event.close_vetoed) return false;
  return close(label);
}

void HeadlessApp::second_start(std::vector<std::string> args, std::string cwd) {
  if (handlers_.single_instance) (*handlers_.single_instance)(*this, std::move(args), std::move(cwd));
}

void HeadlessApp::choose_tray_item(std::string_view id) {
  if (tray_ && tray_->on_menu) tray_->on_menu(id);
}

bool HeadlessApp::create_window(const WindowOptions& options) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.count(options.label)) return false;
    WindowState w;
    w.options = options;
    w.visible = options.visible;
    w.focused = options.visible && options.focus;
    w.focusable = options.focus;
    w.always_on_top = options.always_on_top;
    w.position = options.position.value_or(Position{});
    w.size = options.size;
    w.min_size = options.min_size;
    windows_.emplace(options.label, std::move(w));
  }
  return true;
}

bool HeadlessApp::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

bool HeadlessApp::show(std::string_view label) {
  return with_window(label, [](WindowState& w) { return w.visible = true; });
}
bool HeadlessApp::hide(std::string_view label) {
  return with_window(label, [](WindowState& w) {
    w.visible = false;
    w.focused = false;
    return true;
  });
}
bool HeadlessApp::focus(std::string_view label) {
  return with_window(label, [](WindowState& w) { return w.focused = true; });
}
bool HeadlessApp::unminimize(std::string_view label) {
  return with_window(label, [](WindowState& w) {
    w.minimized = false;
    return true;
  });
}
bool HeadlessApp::set_minimized(std::string_view label, bool minimized) {
  return with_window(label, [&](WindowState& w) {
    w.minimized = minimized;
    return true;
  });
}
// The record is erased before the handlers run, so they find the label gone. The lock ends with
// the inner block because invoke_on_ui either runs the task on the spot, where handlers may lock,
// or locks mutex_ itself.
bool HeadlessApp::close(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    windows_.erase(it);
  }
  invoke_on_ui([this, l = std::string(label)] {
    listeners_.forget(l);
    WindowEvent event{l, WindowEventKind::destroyed};
    for (auto& h : handlers_.window_event) h(*this, event);
  });
  return true;
}
bool HeadlessApp::set_always_on_top(std::string_view label, bool on) {
  return with_window(label, [&](WindowState& w) {
    w.always_on_top = on;
    return true;
  });
}
bool HeadlessApp::set_focusable(std::string_view label, bool focusable) {
  return with_window(label, [&](WindowState& w) {
    w.focusable = focusable;
    return true;
  });
}
bool HeadlessApp::set_physical_position(std::string_view label, PhysicalPosition p) {
  return set_position(label, {double(p.x), double(p.y)});
}
bool HeadlessApp::set_physical_size(std::string_view label, PhysicalSize s) {
  return set_size(label, {double(s.width), double(s.height)});
}
bool HeadlessApp::set_position(std::string_view label, Position p) {
  return with_window(label, [&](WindowState& w) {
    w.position = p;
    return true;
  });
}
bool HeadlessApp::set_size(std::string_view label, Size s) {
  return with_window(label, [&](WindowState& w) {
    // Each side is raised to the minimum on its own: with a minimum of 400 by 300, a request for
    // 200 by 500 gives 400 by 500.
    if (w.min_size) s = {std::max(s.width, w.min_size->width), std::max(s.height, w.min_size->height)};
    w.size = s;
    return true;
  });
}
bool HeadlessApp::set_min_size(std::string_view label, Size s) {
  return with_window(label, [&](WindowState& w) {
    w.min_size = s;
    return true;
  });
}
bool HeadlessApp::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return with_window(label, [&](WindowState& w) {
    w.ignore_cursor_events = ignore;
    return true;
  });
}
bool HeadlessApp::set_closable(std::string_view label, bool closable) {
  return with_window(label, [&](WindowState& w) {
    w.closable = closable;
    return true;
  });
}
// The lambda returns an optional so that a missing window gives nullopt; with a bare string it
// would come back as an empty title.
std::optional<std::string> HeadlessApp::title(std::string_view label) {
  return with_window(label, [](WindowState& w) { return std::optional<std::string>(w.options.title); });
}
std::optional<bool> HeadlessApp::is_visible(std::string_view label) {
  return with_window(label, [](WindowState& w) { return std::optional<bool>(w.visible); });
}
std::optional<bool> HeadlessApp::is_minimized(std::string_view label) {
  return with_window(label, [](WindowState& w) { return std::optional<bool>(w.minimized); });
}
std::optional<Position> HeadlessApp::outer_position(std::string_view label) {
  return with_window(label, [](WindowState& w) { return std::optional<Position>(w.position); });
}
std::optional<Size> HeadlessApp::outer_size(std::string_view label) {
  return with_window(label, [](WindowState& w) { return std::optional<Size>(w.size); });
}
std::optional<Size> HeadlessApp::inner_size(std::string_view label) { return outer_size(label); }
std::optional<double> HeadlessApp::scale_factor(std::string_view label) {
  return with_window(label, [](WindowState&) { return std::optional<double>(1.0); });
}
std::vector<MonitorInfo> HeadlessApp::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}
std::optional<Position> HeadlessApp::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}
void HeadlessApp::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}
void HeadlessApp::set_cursor(std::optional<Position> p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}

// The emission is logged at once, whether or not a page hears it. Windows and listeners are judged
// only when the UI task runs, so a window closed in between gets no delivery and one that began
// listening in between does.
void HeadlessApp::deliver(const std::optional<std::string>& target, std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    emissions_.push_back({target, std::string(event), payload});
  }
  invoke_on_ui([this, target, e = std::string(event), payload] {
    std::vector<std::string> labels;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [label, w] : windows_)
        if ((!target || *target == label) && listeners_.listening(label, e)) labels.push_back(label);
      for (auto& l : labels) deliveries_.push_back({l, e, payload});
    }
  });
}

void HeadlessApp::emit(std::string_view event, const Json& payload) { deliver(std::nullopt, event, payload); }
void HeadlessApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  deliver(std::string(label), event, payload);
}

bool HeadlessApp::page_listens(std::string_view label, std::string_view event) {
  bool listening = false;
  run_on_ui([&] { listening = listeners_.listening(label, event); });
  return listening;
}

// On the UI thread fn runs before this returns, ahead of anything still queued. Callers must not
// hold mutex_, because fn may lock it and the queueing path does.
void HeadlessApp::invoke_on_ui(std::function<void()> fn) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  ++wakeups_;
  wake_.notify_all();
}

bool HeadlessApp::run_on_ui(std::function<void()> fn) {
  if (on_ui_thread()) {
    fn();
    return true;
  }
  // The task shares ownership of the promise, so it survives even if the waiting thread wakes and
  // returns while set_value is finishing. Capturing fn by reference works because this call waits
  // until it has run.
  auto done = std::make_shared<std::promise<void>>();
  auto ran = done->get_future();
  invoke_on_ui([&fn, done] {
    fn();
    done->set_value();
  });
  ran.wait();
  return true;
}

bool HeadlessApp::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

Expected<void> HeadlessApp::create_tray(const TrayOptions& options) {
  if (tray_) return unexpected("the tray icon exists already");
  tray_ = options;
  return {};
}

void HeadlessApp::read_clipboard_text(std::function<void(std::optional<std::string>)> done) { done(clipboard()); }

bool HeadlessApp::write_clipboard_text(std::string text) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::move(text);
  return true;
}

}  // namespace dv::shell::headless

namespace dv::shell::headless {
// Only records the code: queued work and timers still run afterwards, and a later call overwrites
// it.
void HeadlessApp::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}
}  // namespace dv::shell::headless

namespace dv::shell::headless {
void HeadlessApp::invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  timers_.emplace(now_ + delay, std::move(fn));
}

// Runs timers by due time, equal ones in the order they were added. Starting at 0 with timers at
// 100 and 250 ms, advance(200) runs the first and leaves the clock at 200; a further 50 ms runs
// the second.
void HeadlessApp::advance(std::chrono::milliseconds step) {
  std::unique_lock lock(mutex_);
  const auto until = now_ + step;
  while (!timers_.empty() && timers_.begin()->first <= until) {
    auto node = timers_.extract(timers_.begin());
    // The clock stands at the timer's own due time while it runs, so a 50 ms timer set by one due
    // at 100 falls due at 150 and still runs in a step to 200.
    now_ = node.key();
    lock.unlock();
    node.mapped()();
    lock.lock();
  }
  now_ = until;
}
}  // namespace dv::shell::headless
