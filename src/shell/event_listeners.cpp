/*
 * Counts listeners per window and event, so that several in one page can come and go
 * independently.
 */
#include "shell/event_listeners.hpp"

namespace dv::shell {

void EventListeners::listen(std::string_view window, std::string_view event) {
  auto w = counts_.find(window);
  if (w == counts_.end()) w = counts_.emplace(std::string(window), std::map<std::string, int, std::less<>>{}).first;
  auto e = w->second.find(event);
  if (e == w->second.end()) e = w->second.emplace(std::string(event), 0).first;
  ++e->second;
}

void EventListeners::unlisten(std::string_view window, std::string_view event) {
  auto w = counts_.find(window);
  if (w == counts_.end()) return;
  auto e = w->second.find(event);
  if (e == w->second.end()) return;
  // The entry goes when its count reaches zero, because listening tests only for presence. After
  // two listens, one unlisten leaves 1 and the window still counts as listening.
  if (--e->second <= 0) w->second.erase(e);
}

void EventListeners::forget(std::string_view window) {
  if (auto w = counts_.find(window); w != counts_.end()) counts_.erase(w);
}

bool EventListeners::listening(std::string_view window, std::string_view event) const {
  auto w = counts_.find(window);
  return w != counts_.end() && w->second.find(event) != w->second.end();
}

}  // namespace dv::shell
