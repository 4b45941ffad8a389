#pragma once
// Handing an address to the program the desktop registered for its scheme ("codex://", ...), the
// way a user's click on a link would.
#include <string_view>

#include "core/expected.hpp"

namespace dv::platform {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Starts the handler without waiting for it; the error text when it cannot be started.
  virtual Expected<void> open(std::string_view url) = 0;
};

// xdg-open from the system's program folders, run with the address as its one argument (no shell);
// its exit is collected in the background.
UrlLauncher& system_url_launcher();

}  // namespace dv::platform
