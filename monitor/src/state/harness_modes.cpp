/*
 * Decides which agent is displayed and which one receives keys. A fixed mode answers at once; in
 * "auto" the reported keyboard layer is looked up in a map that is read from disk on each query.
 * The last agent found is remembered, in memory and on disk, and stands in while the current layer
 * has no entry.
 */
#include "state/harness_modes.hpp"

#include "core/files.hpp"
#include "core/text_file.hpp"
#include "monitor_contract/harness_files.hpp"

namespace dv::monitor {
namespace {

constexpr auto kModeReadInterval = std::chrono::seconds(2);
constexpr auto kBannerTime = std::chrono::seconds(15);

}  // namespace

HarnessModes::HarnessModes(MonitorPaths paths, Clock& clock, const MonitorLog& log)
    : paths_(std::move(paths)), clock_(clock), log_(log) {}

void HarnessModes::restore_followed() {
  const auto text = read_text_file(paths_.harness_auto_last(), kMostWordFileBytes);
  if (!text) return;
  const std::string id = normalized_word(*text);
  // An unknown or damaged word is ignored, so the followed agent stays empty until a layer
  // resolves.
  if (is_harness_id(id)) followed_ = id;
}

void HarnessModes::update_mode() {
  const SteadyTime now = clock_.steady();
  if (last_mode_read_ && now - *last_mode_read_ <= kModeReadInterval) return;
  // Stamped before the read, so whatever the read gives, the next one waits its turn.
  last_mode_read_ = now;
  const std::string mode = read_harness_mode(paths_);
  if (mode != mode_) {
    log_.write("监控模式切换: " + mode_ + " -> " + mode);
    mode_ = mode;
  }
}

HarnessMap HarnessModes::harness_map() const {
  const auto text = read_text_file(paths_.harness_map(), kMostControlFileBytes);
  return text ? parse_harness_map(*text) : HarnessMap{};
}

std::optional<std::string> HarnessModes::resolve_auto(const HarnessMap& map) const {
  if (layer_ < 0) return std::nullopt;
  // Map keys are layer numbers as decimal text, so layer 2 looks for "2". The layer is -1 until
  // one is reported, which gives no agent.
  const auto it = map.find(std::to_string(layer_));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

void HarnessModes::update_layer(int layer) {
  // A report out of range leaves the last good layer in place, and a repeated one isn't logged
  // again.
  if (layer < 0 || layer > 15 || layer == layer_) return;
  layer_ = layer;
  log_.write("键盘当前层 L:" + std::to_string(layer));
}

std::string HarnessModes::display_source() {
  if (mode_ != "auto") return mode_;
  const HarnessMap map = harness_map();
  if (const auto resolved = resolve_auto(map)) {
    // The log line and banner appear only on a change, while the file below is written on every
    // resolved pass; that is how a failed write gets its retry.
    if (*resolved != followed_) {
      log_.write("自动跟随层: 层 " + std::to_string(layer_) + " -> " + *resolved);
      set_banner("已切换到 " + std::string(*harness_label(*resolved)));
    }
    followed_ = *resolved;
    try {
      write_file_atomic(paths_.harness_auto_last(), followed_);
    } catch (const std::exception&) {
      // Written again at the next pass.
    }
  } else if (map.empty()) {
    followed_.clear();  // without a layer map no agent is shown, so stale tasks never appear
  }
  // With layer 1 mapped and layer 2 not, moving from 1 to 2 keeps showing layer 1's agent.
  return (!followed_.empty() && !map.empty()) ? followed_ : std::string();
}

// Follows the display's rules without its side effects: no banner, no log and no change of the
// followed agent. A key pressed just after a layer change thus reaches the new agent even before
// the next display pass.
std::string HarnessModes::key_target() {
  if (mode_ != "auto") return mode_;
  const HarnessMap map = harness_map();
  if (const auto resolved = resolve_auto(map)) return *resolved;
  return (!followed_.empty() && !map.empty()) ? followed_ : std::string();
}

bool HarnessModes::mapped() const {
  if (mode_ != "auto") return true;
  return resolve_auto(harness_map()).has_value();
}

void HarnessModes::set_banner(std::string text) {
  banner_ = std::move(text);
  // A new banner replaces the old one and starts the full time again. The text isn't erased at the
  // end; the reader just stops returning it.
  banner_until_ = clock_.steady() + kBannerTime;
}

std::string HarnessModes::banner() const { return clock_.steady() < banner_until_ ? banner_ : std::string(); }

}  // namespace dv::monitor
