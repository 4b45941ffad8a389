/*
 * Builds the simulated keyboard's data as protobuf messages: layouts, behaviour descriptions,
 * layers, macros and Bluetooth profiles. Everything hangs on one numbering of positions, in which
 * the order of keys in a layout is also the order of bindings in a layer, with the knob last. The
 * small helpers in the unnamed namespace make single messages, and the stock_ functions assemble
 * them into the default set. The full_ functions fill the same structures to their limits instead.
 * Each call builds fresh messages, so no state is kept between calls.
 */
#include "stock.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace sim {
namespace {

using studio::behaviors::BehaviorParameterValueDescription;
using studio::behaviors::GetBehaviorDetailsResponse;
using studio::keymap::BehaviorBinding;
using studio::keymap::Layer;

// Parameters that a behaviour does not take stay 0. What param1 and param2 mean depends on the
// behaviour, as described in stock_behaviors().
BehaviorBinding bind(std::int32_t behavior, std::uint32_t p1 = 0, std::uint32_t p2 = 0) {
  BehaviorBinding b;
  b.set_behavior_id(behavior);
  b.set_param1(p1);
  b.set_param2(p2);
  return b;
}

BehaviorBinding kp(std::uint32_t usage) { return bind(kKeyPress, usage); }

// Widths of the keys of each row, in hundredths of a key unit; two variants of the bottom row.
const std::vector<std::vector<int>> kRows = {
    {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 200},
    {150, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 150},
    {175, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 225},
    {225, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 275},
};
// Both variants have seven keys and add up to 1500, the width of the rows above (150 + 125 + 150 +
// 700 + 3 * 125 = 1500). A different number of keys would shift the knob away from kKnobPosition.
const std::vector<int> kBottomStandard = {150, 125, 150, 700, 125, 125, 125};
const std::vector<int> kBottomTsangan = {150, 100, 150, 700, 150, 100, 150};

// Keys are added row by row from left to right, 14 + 14 + 13 + 12 + 7 = 60 of them, so a key's
// index in the layout equals its position in a layer's bindings.
studio::keymap::PhysicalLayout layout(const std::string& name, const std::vector<int>& bottom) {
  studio::keymap::PhysicalLayout l;
  l.set_name(name);
  auto rows = kRows;
  rows.push_back(bottom);
  int y = 0;
  for (const auto& row : rows) {
    int x = 0;
    for (int w : row) {
      // x is the sum of the widths to the left: the Standard bottom row starts its keys at 0, 150,
      // 275, 425, 1125, 1250 and 1375.
      auto* k = l.add_keys();
      k->set_width(w);
      k->set_height(100);
      k->set_x(x);
      k->set_y(y);
      x += w;
    }
    y += 100;
  }
  // It must be added after the rows, since its index has to be 60.
  auto* knob = l.add_keys();  // the knob, right of the number row
  knob->set_width(100);
  knob->set_height(100);
  // The rows end at 1500, which leaves a gap of half a key unit.
  knob->set_x(1550);
  knob->set_y(0);
  return l;
}

BehaviorParameterValueDescription hid(const std::string& name) {
  BehaviorParameterValueDescription d;
  d.set_name(name);
  // 0xE7 is Right GUI, the last of the eight modifier usages that begin at 0xE0.
  d.mutable_hid_usage()->set_keyboard_max(0xE7);
  d.mutable_hid_usage()->set_consumer_max(0x29C);
  return d;
}

BehaviorParameterValueDescription layer_param(const std::string& name) {
  BehaviorParameterValueDescription d;
  d.set_name(name);
  // Calling the mutable accessor is enough to mark the field as set; there is nothing to fill in.
  d.mutable_layer_id();
  return d;
}

BehaviorParameterValueDescription constant(const std::string& name, std::uint32_t value) {
  BehaviorParameterValueDescription d;
  d.set_name(name);
  d.set_constant(value);
  return d;
}

BehaviorParameterValueDescription range(const std::string& name, int min, int max) {
  BehaviorParameterValueDescription d;
  d.set_name(name);
  d.mutable_range()->set_min(min);
  d.mutable_range()->set_max(max);
  return d;
}

GetBehaviorDetailsResponse behavior(Behavior id, const std::string& display, const std::string& identifier) {
  GetBehaviorDetailsResponse b;
  b.set_id(static_cast<std::uint32_t>(id));
  b.set_display_name(display);
  b.set_identifier(identifier);
  return b;
}

// Each call appends one more metadata set, in which the p1 entries are alternatives for the first
// parameter and the p2 entries for the second. An empty p2 leaves the second parameter
// undescribed.
void one_set(GetBehaviorDetailsResponse& b, std::vector<BehaviorParameterValueDescription> p1,
             std::vector<BehaviorParameterValueDescription> p2 = {}) {
  auto* set = b.add_metadata();
  for (auto& d : p1) *set->add_param1() = d;
  for (auto& d : p2) *set->add_param2() = d;
}

// Base layer, row by row (keyboard usage ids), then the bottom row's bindings.
const std::array<std::uint32_t, 53> kBaseKeys = {
    0x29, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A, 0x2B, 0x14, 0x1A, 0x08,
    0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30, 0x31, 0x39, 0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D,
    0x0E, 0x0F, 0x33, 0x34, 0x28, 0xE1, 0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38, 0xE5,
};

// Replaces the name and the icon that blank_layer() gives; all the bindings start out transparent.
Layer named_layer(std::uint32_t id, const std::string& name, std::uint32_t icon) {
  Layer l = blank_layer(id);
  l.set_name(name);
  l.set_device_icon(icon);
  return l;
}

// Names are a sparse list keyed by position, so unnamed keys have no entry. It appends without
// looking for an earlier name of the same key.
void name_key(Layer& l, std::uint32_t position, const std::string& name) {
  auto* k = l.add_key_names();
  k->set_key_position(position);
  k->set_name(name);
}

}  // namespace

// The usage page sits in the upper 16 bits and the id in the lower: keyboard_usage(0x04) is
// 0x00070004, and consumer_usage(0xE2) is 0x000C00E2.
std::uint32_t keyboard_usage(std::uint32_t id) { return (0x07u << 16) | id; }
std::uint32_t consumer_usage(std::uint32_t id) { return (0x0Cu << 16) | id; }

studio::keymap::PhysicalLayouts stock_layouts() {
  studio::keymap::PhysicalLayouts p;
  p.set_active_layout_index(0);
  *p.add_layouts() = layout("Standard", kBottomStandard);
  *p.add_layouts() = layout("Tsangan", kBottomTsangan);
  return p;
}

std::vector<GetBehaviorDetailsResponse> stock_behaviors() {
  std::vector<GetBehaviorDetailsResponse> list;
  // The returned pointer goes into the vector and holds only until the next add(), which may move
  // the elements. Each one is therefore used up before another behaviour is added.
  auto add = [&](GetBehaviorDetailsResponse b) {
    list.push_back(std::move(b));
    return &list.back();
  };
  one_set(*add(behavior(kKeyPress, "Key Press", "key_press")), {hid("Key")});
  one_set(*add(behavior(kMomentaryLayer, "Momentary Layer", "momentary_layer")), {layer_param("Layer")});
  one_set(*add(behavior(kToggleLayer, "Toggle Layer", "toggle_layer")), {layer_param("Layer")});
  add(behavior(kTransparent, "Transparent", "transparent"));
  add(behavior(kNone, "None", "none"));
  one_set(*add(behavior(kModTap, "Mod-Tap", "mod_tap")), {hid("Hold")}, {hid("Tap")});
  one_set(*add(behavior(kLayerTap, "Layer-Tap", "layer_tap")), {layer_param("Hold layer")}, {hid("Tap")});
  auto* bt = add(behavior(kBluetooth, "蓝牙", "bluetooth"));
  // Two sets, because only some commands take a second parameter: those in the first set stand
  // alone, while BT_SEL and BT_DISC in the second need a profile from 0 to 3.
  one_set(*bt, {constant("BT_CLR", 0), constant("BT_NXT", 1), constant("BT_PRV", 2), constant("BT_CLR_ALL", 4)});
  one_set(*bt, {constant("BT_SEL", 3), constant("BT_DISC", 5)}, {range("Profile", 0, 3)});
  one_set(*add(behavior(kOutput, "Output Selection", "out")),
          {constant("OUT_USB", 0), constant("OUT_BLE", 1), constant("OUT_TOG", 2)});
  one_set(*add(behavior(kUserMacro, "User Macro", "user_macro")), {range("Macro", 0, 15)});
  one_set(*add(behavior(kKeyChord, "Key Chord", "key_chord")), {hid("First")}, {hid("Second")});
  one_set(*add(behavior(kEncoder, "Encoder", "inc_dec_kp")), {hid("Clockwise")}, {hid("Counter-clockwise")});
  one_set(*add(behavior(kStickyKey, "Sticky Key", "sticky_key")), {hid("Key")});
  add(behavior(kCapsWord, "Caps Word", "caps_word"));
  // The buttons are single bits, which is why the third value is 4 and not 3.
  one_set(*add(behavior(kMouseButton, "Mouse Button", "mouse_key_press")),
          {constant("Left", 1), constant("Right", 2), constant("Middle", 4)});
  add(behavior(kReset, "Reset", "reset"));
  add(behavior(kBootloader, "Bootloader", "bootloader"));
  // The knob's rotation pairs: param1 is the right turn, param2 the left turn.
  one_set(*add(behavior(kKnobKeyPair, "按键对", "enc_key_pair")), {hid("Right")}, {hid("Left")});
  one_set(*add(behavior(kKnobScrollPair, "鼠标滚动", "enc_scroll_pair")), {range("Right", -1000, 1000)},
          {range("Left", -1000, 1000)});
  one_set(*add(behavior(kKnobMacroPair, "旋钮宏", "enc_macro_pair")), {range("Right", 0, 15)}, {range("Left", 0, 15)});
  return list;
}

// Fills all 61 positions and one sensor binding up front. The other builders overwrite entries
// through mutable_bindings(i), which needs the element to exist already.
Layer blank_layer(std::uint32_t id) {
  Layer l;
  l.set_id(id);
  l.set_device_icon(3);
  for (std::uint32_t i = 0; i < kPositions; ++i) *l.add_bindings() = bind(kTransparent);
  *l.add_sensor_bindings() = bind(kTransparent);
  return l;
}

// Builds all eight layers whatever the count and cuts the list at the end, so the ids always run
// from 0 without gaps.
std::vector<Layer> stock_layers(int count) {
  std::vector<Layer> layers;

  Layer base = named_layer(0, "Base", 1);
  for (std::size_t i = 0; i < kBaseKeys.size(); ++i)
    *base.mutable_bindings(static_cast<int>(i)) = kp(keyboard_usage(kBaseKeys[i]));
  // The seven keys of the bottom row. The first is Left Control when held and Escape when tapped;
  // the momentary binding names layer 3, which is the Fn layer below.
  const std::array<BehaviorBinding, 7> bottom = {
      bind(kModTap, keyboard_usage(0xE0), keyboard_usage(0x29)),
      kp(keyboard_usage(0xE3)),
      kp(keyboard_usage(0xE2)),
      kp(keyboard_usage(0x2C)),
      kp(keyboard_usage(0xE6)),
      bind(kMomentaryLayer, 3),
      kp(keyboard_usage(0xE4)),
  };
  // Continues behind the 53 keys of the upper rows, so these land on positions 53 to 59, just
  // before the knob at 60.
  for (std::size_t i = 0; i < bottom.size(); ++i)
    *base.mutable_bindings(static_cast<int>(kBaseKeys.size() + i)) = bottom[i];
  *base.mutable_bindings(kKnobPosition) = kp(consumer_usage(0xE2));                                   // mute
  *base.mutable_sensor_bindings(0) = bind(kKnobKeyPair, consumer_usage(0xE9), consumer_usage(0xEA));  // volume
  layers.push_back(base);

  Layer codex = named_layer(1, "Codex", 1);
  // Positions 1 to 4 are the digits 1 to 4 on the base layer; they run macros 0 to 3, the ids that
  // stock_macros() defines.
  for (std::uint32_t i = 0; i < 4; ++i) *codex.mutable_bindings(static_cast<int>(1 + i)) = bind(kUserMacro, i);
  *codex.mutable_sensor_bindings(0) = bind(kEncoder, keyboard_usage(0x4B), keyboard_usage(0x4E));  // page up/down
  // The label says "copy", in line with macro 0 on that key.
  name_key(codex, 1, "复制");
  layers.push_back(codex);

  // Its one own binding is Left Control with C, on the key of the digit 1.
  Layer buddy = named_layer(2, "WorkBuddy", 1);
  *buddy.mutable_bindings(1) = bind(kKeyChord, keyboard_usage(0xE0), keyboard_usage(0x06));
  layers.push_back(buddy);

  // The other positions here follow the base layer too: 22, 36, 37 and 38 are I, K, L and
  // semicolon there, and become up, left, down and right.
  Layer fn = named_layer(3, "Fn", 3);
  *fn.mutable_bindings(0) = kp(keyboard_usage(0x35));
  // Usages 0x3A to 0x45 are F1 to F12, so position 1 gives F1 and position 12 gives F12.
  for (int i = 1; i <= 12; ++i) *fn.mutable_bindings(i) = kp(keyboard_usage(0x3A + static_cast<std::uint32_t>(i - 1)));
  *fn.mutable_bindings(13) = kp(keyboard_usage(0x4C));
  // Q, W, E and R select a Bluetooth profile: the first parameter 3 is BT_SEL and the second is
  // the profile, counted from 0, whereas the label counts from 1.
  for (std::uint32_t i = 0; i < 4; ++i) {
    *fn.mutable_bindings(static_cast<int>(15 + i)) = bind(kBluetooth, 3, i);
    name_key(fn, 15 + i, "蓝牙" + std::to_string(i + 1));
  }
  *fn.mutable_bindings(19) = bind(kBluetooth, 0);
  *fn.mutable_bindings(22) = kp(keyboard_usage(0x52));
  *fn.mutable_bindings(36) = kp(keyboard_usage(0x50));
  *fn.mutable_bindings(37) = kp(keyboard_usage(0x51));
  *fn.mutable_bindings(38) = kp(keyboard_usage(0x4F));
  *fn.mutable_bindings(28) = bind(kCapsWord);
  *fn.mutable_bindings(kKnobPosition) = bind(kBootloader);
  layers.push_back(fn);

  // Position 29 is the A key of the base layer, used here as the left mouse button.
  Layer media = named_layer(4, "Media", 0);
  *media.mutable_bindings(1) = kp(consumer_usage(0xCD));
  *media.mutable_bindings(2) = kp(consumer_usage(0xB6));
  *media.mutable_bindings(3) = kp(consumer_usage(0xB5));
  *media.mutable_bindings(29) = bind(kMouseButton, 1);
  *media.mutable_sensor_bindings(0) = bind(kKnobKeyPair, consumer_usage(0x6F), consumer_usage(0x70));  // brightness
  layers.push_back(media);

  // Five layers exist by now, so this adds the ids 5, 6 and 7.
  for (std::uint32_t id = 5; layers.size() < 8; ++id) layers.push_back(blank_layer(id));
  // A count outside the range is moved to its nearest end: 0 gives one layer and 12 gives eight.
  layers.resize(static_cast<std::size_t>(std::clamp(count, 1, 8)));
  return layers;
}

// Gives the largest keymap these structures are meant to carry, with every position both bound and
// named.
std::vector<Layer> full_layers(std::uint32_t max_key_name_length) {
  std::vector<Layer> layers;
  for (std::uint32_t id = 0; id < 8; ++id) {
    Layer l = named_layer(id, "Full layer " + std::to_string(id), id % 2);
    // The letters repeat after 26 positions, so 0 and 26 both get A. With the modifier byte added,
    // that parameter is 0x82070004.
    for (std::uint32_t i = 0; i < kPositions; ++i) {
      // Right GUI + Shift with a letter: every parameter byte of the usage is used.
      *l.mutable_bindings(static_cast<int>(i)) = kp(0x82000000u | keyboard_usage(0x04 + i % 26));
      // The ids come first and the padding after them, which keeps the names distinct as long as
      // the limit leaves room for a prefix such as "L7K60 ". resize() also cuts a name that is too
      // long.
      std::string name = "L" + std::to_string(id) + "K" + std::to_string(i) + " ";
      name.resize(max_key_name_length, 'x');
      name_key(l, i, name);
    }
    *l.mutable_sensor_bindings(0) = bind(kKnobKeyPair, consumer_usage(0xE9), consumer_usage(0xEA));
    layers.push_back(l);
  }
  return layers;
}

// Starts from stock_macros() only to take over its limits; clear_macros() drops the entries and
// leaves the max_ fields as they are.
studio::macro::Macros full_macros() {
  studio::macro::Macros m = stock_macros();
  m.clear_macros();
  for (std::uint32_t id = 0; id < m.max_macros(); ++id) {
    auto* macro = m.add_macros();
    macro->set_id(id);
    std::string name = "Macro " + std::to_string(id + 1) + " ";
    name.resize(m.max_name_length(), 'm');
    macro->set_name(name);
    // With the stock limits this makes 16 * 32 steps of 64 bytes each, 32768 bytes of text in all.
    for (std::uint32_t s = 0; s < m.max_steps(); ++s) {
      std::string text = "step " + std::to_string(s + 1) + " ";
      text.resize(m.max_text_length(), 't');
      macro->add_steps()->mutable_text()->set_text(text);
    }
  }
  return m;
}

studio::macro::Macros stock_macros() {
  studio::macro::Macros m;
  // full_macros() sizes its content from these four values, so changing one changes the full set
  // as well.
  m.set_max_macros(16);
  m.set_max_steps(32);
  m.set_max_name_length(24);
  m.set_max_text_length(64);

  auto* copy = m.add_macros();
  copy->set_id(0);
  copy->set_name("Copy");
  // Modifier bit 0x01 is Left Control and usage 0x06 is C.
  auto* k = copy->add_steps()->mutable_key();
  k->set_usage(keyboard_usage(0x06));
  k->set_modifiers(0x01);
  k->set_repeat(1);
  k->set_hold_ms(20);

  auto* sign = m.add_macros();
  sign->set_id(1);
  sign->set_name("Sign-off");
  sign->add_steps()->mutable_text()->set_text("Best regards,");
  // Enter pressed twice, 30 ms apart, which leaves an empty line before the signature.
  auto* enter = sign->add_steps()->mutable_key();
  enter->set_usage(keyboard_usage(0x28));
  enter->set_repeat(2);
  enter->set_hold_ms(10);
  enter->set_gap_ms(30);
  sign->add_steps()->mutable_text()->set_text("Dorva");

  auto* hello = m.add_macros();
  hello->set_id(2);
  hello->set_name("问候语");
  // Eleven characters of three UTF-8 bytes each, 33 bytes in all, against the limit of 64.
  hello->add_steps()->mutable_text()->set_text("你好，世界！欢迎使用。");

  auto* mouse = m.add_macros();
  mouse->set_id(3);
  mouse->set_name("Drag and drop");
  auto* drag = mouse->add_steps()->mutable_drag();
  drag->set_direction(1);
  drag->set_button(1);
  drag->set_duration_ms(400);
  drag->set_auto_return(true);
  mouse->add_steps()->mutable_delay()->set_ms(150);
  auto* click = mouse->add_steps()->mutable_click();
  click->set_button(1);
  click->set_clicks(2);
  click->set_hold_ms(30);
  click->set_gap_ms(60);
  mouse->add_steps()->mutable_scroll()->set_y(-3);
  auto* move = mouse->add_steps()->mutable_move();
  move->set_direction(3);
  move->set_duration_ms(250);
  return m;
}

studio::core::BleProfilesResponse stock_ble() {
  studio::core::BleProfilesResponse b;
  b.set_active_index(0);
  // Names its screen can show (at most 4 cells, a CJK ideograph taking 2), as the client writes them.
  b.set_name1("Mac");
  b.set_name3("工作");
  // Bits count from 0 and the name fields from 1: bits 0 and 2 belong to name1 and name3. Only the
  // active profile 0 is also connected.
  b.set_bonded_mask(0b0101);
  b.set_connected_mask(0b0001);
  return b;
}

}  // namespace sim
