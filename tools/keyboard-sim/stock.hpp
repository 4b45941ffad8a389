// The keyboard as it leaves the factory: a 60-key board with a knob, its behaviours, layers,
// macros and Bluetooth profiles.
#pragma once
#include <cstdint>
#include <vector>

#include "behaviors.pb.h"
#include "core.pb.h"
#include "keymap.pb.h"
#include "macro.pb.h"

namespace sim {

// Behaviour ids as the firmware numbers them.
enum Behavior : std::int32_t {
  kKeyPress = 1,
  kMomentaryLayer,
  kToggleLayer,
  kTransparent,
  kNone,
  kModTap,
  kLayerTap,
  kBluetooth,
  kOutput,
  kUserMacro,
  kKeyChord,
  kEncoder,
  kStickyKey,
  kCapsWord,
  kMouseButton,
  kReset,
  kBootloader,
  kKnobKeyPair,
  kKnobScrollPair,
  kKnobMacroPair,
};

inline constexpr std::uint32_t kKeyCount = 60;  // plus the knob's key
inline constexpr std::uint32_t kPositions = kKeyCount + 1;
inline constexpr std::uint32_t kKnobPosition = kKeyCount;

std::uint32_t keyboard_usage(std::uint32_t id);  // usage page 0x07
std::uint32_t consumer_usage(std::uint32_t id);  // usage page 0x0C

studio::keymap::PhysicalLayouts stock_layouts();
std::vector<studio::behaviors::GetBehaviorDetailsResponse> stock_behaviors();
// The first `count` layers (1 to 8): Base, Codex, WorkBuddy, Fn, Media, then blank ones.
std::vector<studio::keymap::Layer> stock_layers(int count);
// Eight layers with every key bound (parameters of full width) and named with the longest name.
std::vector<studio::keymap::Layer> full_layers(std::uint32_t max_key_name_length);
studio::keymap::Layer blank_layer(std::uint32_t id);
studio::macro::Macros stock_macros();
// Every macro slot used, each with the most steps, every step a text of the longest length.
studio::macro::Macros full_macros();
studio::core::BleProfilesResponse stock_ble();

}  // namespace sim
