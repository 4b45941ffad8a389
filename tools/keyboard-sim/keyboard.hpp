// The simulated keyboard's state and its answers to every request of the message set.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "behaviors.pb.h"
#include "core.pb.h"
#include "keymap.pb.h"
#include "macro.pb.h"
#include "studio.pb.h"

namespace sim {

struct KeyboardOptions {
  bool locked = true;  // a real keyboard starts locked until the unlock combination is pressed
  int layers = 5;      // stock layers (1 to 8); extra ones are transparent
  bool full = false;   // the largest state: 8 layers fully bound and named, every macro at its limits
};

class Keyboard {
 public:
  explicit Keyboard(KeyboardOptions options);

  // The answer to one request (always a RequestResponse carrying its id).
  studio::Response handle(const studio::Request& request);
  // Notifications raised since the last call, in order.
  std::vector<studio::Response> take_notifications();

  // Test controls.
  void set_locked(bool locked);
  void set_battery(std::uint32_t level, bool valid);
  void set_version(const std::string& version) { info_.set_version(version); }
  void set_name(const std::string& name) { info_.set_name(name); }
  void set_save_error(int code) { save_error_ = code; }
  // The next `count` requests with this member (its JSON name, e.g. "setLayerKeyName") are refused
  // with `code`: an enum answer carries the code, an ok/err answer its err, a bool answer false.
  void refuse(const std::string& member, int count, int code) { refusals_[member] = {count, code}; }
  // What a settings-reset image does: stored settings, macros and bonds erased, leaving the
  // firmware's own keymap of `layers` layers.
  void erase_settings(int layers);
  // Back from its bootloader: locked again unless it was started unlocked.
  void restart();
  // A change of the keyboard's own, unsaved until a save: the first layer's knob sensitivity steps.
  void make_unsaved_change();
  bool locked() const { return locked_; }
  bool dirty() const;
  std::string summary_json() const;
  // The saved keymap as JSON (the proto's JSON mapping), to compare with what a client wrote.
  std::string saved_keymap_json() const;

  static constexpr std::uint32_t kMaxLayers = 8;
  static constexpr std::uint32_t kMaxLayerNameLength = 16;
  static constexpr std::uint32_t kMaxKeyNameLength = 16;
  static constexpr std::uint32_t kMaxBleNameLength = 24;
  // Layers the firmware keeps outside the keymap, which a layer toggle may name.
  static constexpr std::uint32_t kMenuLayerId = 10;
  static constexpr std::uint32_t kMonitorLayerId = 11;

 private:
  // Everything a save stores and a reset restores.
  struct Settings {
    studio::keymap::Keymap keymap;
    std::map<std::uint32_t, std::uint32_t> sensitivity;  // by layer id
    std::uint32_t active_layout = 0;
    bool operator==(const Settings& other) const;
  };

  void answer_core(const studio::core::Request& r, studio::RequestResponse& out);
  void answer_keymap(const studio::keymap::Request& r, studio::RequestResponse& out);
  void answer_behaviors(const studio::behaviors::Request& r, studio::RequestResponse& out);
  void answer_macro(const studio::macro::Request& r, studio::RequestResponse& out);

  studio::keymap::Layer* layer_by_id(std::uint32_t id);
  studio::keymap::Keymap full_keymap() const;
  const studio::behaviors::GetBehaviorDetailsResponse* behavior(std::int32_t id) const;
  bool binding_valid(const studio::keymap::BehaviorBinding& binding, bool& behavior_known) const;
  bool admits(const studio::behaviors::BehaviorParameterValueDescription& d, std::uint32_t v) const;
  int check_macro(const studio::macro::SetMacroRequest& m) const;
  void changed();
  void set_stock_layers(const std::vector<studio::keymap::Layer>& layers);
  void notify_lock();
  bool refused(const google::protobuf::Message& group_request, google::protobuf::Message& group_answer);

  studio::core::GetDeviceInfoResponse info_;
  studio::core::BleProfilesResponse ble_, stock_ble_;
  studio::keymap::PhysicalLayouts layouts_;
  std::vector<studio::behaviors::GetBehaviorDetailsResponse> behaviors_;
  studio::macro::Macros macros_, stock_macros_;
  Settings live_, saved_, stock_;
  std::map<std::uint32_t, studio::keymap::Layer> removed_;
  std::uint32_t next_layer_id_ = 0;
  bool locked_;
  bool locked_at_start_;
  bool was_dirty_ = false;
  int save_error_ = 0;
  struct Refusal {
    int count = 0;
    int code = 1;
  };
  std::map<std::string, Refusal> refusals_;
  std::vector<studio::Response> notifications_;
};

}  // namespace sim
