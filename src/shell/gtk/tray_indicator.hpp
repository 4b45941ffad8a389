#pragma once
// The tray icon as a StatusNotifier item (libayatana-appindicator3) with a GTK menu. Hosts show
// no click events to the item: the menu opens on a click; the middle click activates the item
// named secondary_activate_item.
#include "core/expected.hpp"
#include "shell/app.hpp"

#include <memory>

namespace dv::shell::gtk {

class TrayIndicator {
 public:
  // The error text when the icon cannot be built. Without any session bus there is no host to show
  // it: the indicator is then left out, and that is no error.
  static Expected<TrayIndicator> create(const TrayOptions& options);
  // Whether a StatusNotifier host (org.kde.StatusNotifierWatcher) is registered on the session bus.
  static bool host_available();

  TrayIndicator(TrayIndicator&&) noexcept;
  TrayIndicator& operator=(TrayIndicator&&) noexcept;
  ~TrayIndicator();

 private:
  struct Impl;
  explicit TrayIndicator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when a session bus can be reached without starting one (no autolaunch).
bool session_bus_configured();

}  // namespace dv::shell::gtk
