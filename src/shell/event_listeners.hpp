#pragma once
// Which pages listen to which named events: an event goes only to the windows that listen to it.
// Used on the UI thread only.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dv::shell {

class EventListeners {
 public:
  void listen(std::string_view window, std::string_view event);
  void unlisten(std::string_view window, std::string_view event);
  void forget(std::string_view window);  // the window's page was reloaded or the window is gone
  bool listening(std::string_view window, std::string_view event) const;

 private:
  std::map<std::string, std::map<std::string, int, std::less<>>, std::less<>> counts_;
};

}  // namespace dv::shell
