#pragma once
// Which agent the monitor shows: the mode from harness_mode.txt, the keyboard layer, the layer map
// from harness_map.json, the agent followed in mode "auto" and its switch banner.
#include <map>
#include <optional>
#include <string>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "monitor_contract/harness_files.hpp"
#include "monitor_contract/monitor_paths.hpp"

namespace dv::monitor {

class HarnessModes {
 public:
  HarnessModes(MonitorPaths paths, Clock& clock, const MonitorLog& log);

  // Start-up: the agent followed before a restart, from harness_auto_last.txt.
  void restore_followed();
  // Reads harness_mode.txt at most every 2 s (the first call at once).
  void update_mode();
  HarnessMap harness_map() const;
  // The harness of the current layer, or none (layer unknown or unmapped).
  std::optional<std::string> resolve_auto(const HarnessMap& map) const;
  // Takes a reported layer; 0..15 only.
  void update_layer(int layer);
  // One 1-second pass of auto-follow (only in mode "auto"); returns the display source: the mode
  // itself in a fixed mode (also "off"), the followed harness or "" in "auto".
  std::string display_source();
  // The harness a key goes to: like the display source in "auto", but the current layer first.
  std::string key_target();
  // Whether live.json says "mapped": false only in "auto" when the layer has no entry.
  bool mapped() const;

  void set_banner(std::string text);
  std::string banner() const;

  const std::string& mode() const { return mode_; }
  int layer() const { return layer_; }
  const std::string& followed() const { return followed_; }

 private:
  MonitorPaths paths_;
  Clock& clock_;
  const MonitorLog& log_;
  std::string mode_ = "codex";
  std::optional<SteadyTime> last_mode_read_;
  int layer_ = -1;
  std::string followed_;
  std::string banner_;
  SteadyTime banner_until_{};
};

}  // namespace dv::monitor
