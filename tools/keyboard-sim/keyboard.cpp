#include "keyboard.hpp"

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <sstream>

#include "stock.hpp"

namespace sim {
namespace {

using google::protobuf::util::MessageDifferencer;
namespace km = studio::keymap;
namespace mc = studio::macro;

studio::Response meta_error(std::uint32_t id, studio::meta::ErrorConditions condition) {
  studio::Response r;
  auto* rr = r.mutable_request_response();
  rr->set_request_id(id);
  rr->mutable_meta()->set_simple_error(condition);
  return r;
}

std::size_t utf8_length(const std::string& s) { return s.size(); }

}  // namespace

bool Keyboard::Settings::operator==(const Settings& other) const {
  return MessageDifferencer::Equals(keymap, other.keymap) && sensitivity == other.sensitivity &&
         active_layout == other.active_layout;
}

Keyboard::Keyboard(KeyboardOptions options) : locked_(options.locked), locked_at_start_(options.locked) {
  info_.set_name("Dorvalink K60");
  info_.set_serial_number(std::string("\xD0\x4B\x60\x01\xAB\xAC\xAD\x7F", 8));
  info_.set_version("2.3.1");
  info_.set_battery_level(87);
  info_.set_battery_valid(true);
  layouts_ = stock_layouts();
  behaviors_ = stock_behaviors();
  stock_macros_ = macros_ = stock_macros();
  stock_ble_ = ble_ = stock_ble();

  if (options.full) stock_macros_ = macros_ = full_macros();
  set_stock_layers(options.full ? full_layers(kMaxKeyNameLength) : stock_layers(options.layers));
  live_ = saved_ = stock_;
}

void Keyboard::set_stock_layers(const std::vector<studio::keymap::Layer>& layers) {
  stock_ = Settings{};
  auto& keymap = stock_.keymap;
  for (const auto& layer : layers) *keymap.add_layers() = layer;
  keymap.set_max_layer_name_length(kMaxLayerNameLength);
  keymap.set_sensor_count(1);
  keymap.add_sensor_positions(kKnobPosition);
  next_layer_id_ = 0;
  for (const auto& layer : keymap.layers()) {
    stock_.sensitivity[layer.id()] = 3;
    next_layer_id_ = std::max(next_layer_id_, layer.id() + 1);
  }
}

void Keyboard::erase_settings(int layers) {
  set_stock_layers(stock_layers(layers));
  live_ = saved_ = stock_;
  removed_.clear();
  macros_ = stock_macros_;
  ble_ = stock_ble_;
  ble_.set_bonded_mask(0);
  ble_.set_connected_mask(0);
  was_dirty_ = false;
  notifications_.clear();
}

void Keyboard::restart() {
  locked_ = locked_at_start_;
  was_dirty_ = false;
  notifications_.clear();
}

bool Keyboard::dirty() const { return !(live_ == saved_); }

void Keyboard::make_unsaved_change() {
  if (live_.keymap.layers_size() == 0) return;
  auto& sensitivity = live_.sensitivity[live_.keymap.layers(0).id()];
  sensitivity = sensitivity % 5 + 1;
  changed();
}

void Keyboard::changed() {
  const bool now = dirty();
  if (now == was_dirty_) return;
  was_dirty_ = now;
  studio::Response n;
  n.mutable_notification()->mutable_keymap()->set_unsaved_changes_status_changed(now);
  notifications_.push_back(n);
}

void Keyboard::notify_lock() {
  studio::Response n;
  n.mutable_notification()->mutable_core()->set_lock_state_changed(locked_ ? studio::core::CORE_LOCK_STATE_LOCKED
                                                                           : studio::core::CORE_LOCK_STATE_UNLOCKED);
  notifications_.push_back(n);
}

void Keyboard::set_locked(bool locked) {
  if (locked_ == locked) return;
  locked_ = locked;
  notify_lock();
}

void Keyboard::set_battery(std::uint32_t level, bool valid) {
  info_.set_battery_level(level);
  info_.set_battery_valid(valid);
}

std::vector<studio::Response> Keyboard::take_notifications() { return std::exchange(notifications_, {}); }

km::Keymap Keyboard::full_keymap() const {
  km::Keymap k = live_.keymap;
  k.set_available_layers(kMaxLayers - static_cast<std::uint32_t>(k.layers_size()));
  return k;
}

km::Layer* Keyboard::layer_by_id(std::uint32_t id) {
  for (auto& layer : *live_.keymap.mutable_layers())
    if (layer.id() == id) return &layer;
  return nullptr;
}

const studio::behaviors::GetBehaviorDetailsResponse* Keyboard::behavior(std::int32_t id) const {
  for (const auto& b : behaviors_)
    if (static_cast<std::int64_t>(b.id()) == id) return &b;
  return nullptr;
}

bool Keyboard::admits(const studio::behaviors::BehaviorParameterValueDescription& d, std::uint32_t v) const {
  if (d.has_nil()) return v == 0;
  if (d.has_constant()) return v == d.constant();
  if (d.has_range()) {
    const auto s = static_cast<std::int64_t>(static_cast<std::int32_t>(v));
    return s >= d.range().min() && s <= d.range().max();
  }
  if (d.has_hid_usage()) {
    const std::uint32_t page = (v >> 16) & 0xFF, usage = v & 0xFFFF;
    if (page == 0x07) return usage >= 4 && usage <= d.hid_usage().keyboard_max();
    if (page == 0x0C) return usage <= d.hid_usage().consumer_max();
    return false;
  }
  if (d.has_layer_id()) {
    if (v == kMenuLayerId || v == kMonitorLayerId) return true;  // the firmware's own system layers
    for (const auto& layer : live_.keymap.layers())
      if (layer.id() == v) return true;
    return false;
  }
  return false;
}

bool Keyboard::binding_valid(const km::BehaviorBinding& binding, bool& behavior_known) const {
  const auto* b = behavior(binding.behavior_id());
  behavior_known = b != nullptr;
  if (!b) return false;
  if (b->metadata().empty()) return true;  // no parameters: whatever is sent is ignored
  for (const auto& set : b->metadata()) {
    const bool p1 = std::any_of(set.param1().begin(), set.param1().end(),
                                [&](const auto& d) { return admits(d, binding.param1()); });
    if (!p1) continue;
    if (set.param2().empty()) return binding.param2() == 0;
    return std::any_of(set.param2().begin(), set.param2().end(),
                       [&](const auto& d) { return admits(d, binding.param2()); });
  }
  return false;
}

studio::Response Keyboard::handle(const studio::Request& request) {
  const std::uint32_t id = request.request_id();
  const bool open_when_locked =
      request.has_core() &&
      (request.core().has_get_device_info() || request.core().has_get_lock_state() || request.core().has_lock());
  if (locked_ && !open_when_locked) return meta_error(id, studio::meta::UNLOCK_REQUIRED);

  studio::Response response;
  auto* rr = response.mutable_request_response();
  rr->set_request_id(id);
  if ((request.has_core() && refused(request.core(), *rr->mutable_core())) ||
      (request.has_keymap() && refused(request.keymap(), *rr->mutable_keymap())) ||
      (request.has_macro() && refused(request.macro(), *rr->mutable_macro())))
    return response;
  rr->clear_core();
  rr->clear_keymap();
  rr->clear_macro();
  if (request.has_core())
    answer_core(request.core(), *rr);
  else if (request.has_keymap())
    answer_keymap(request.keymap(), *rr);
  else if (request.has_behaviors())
    answer_behaviors(request.behaviors(), *rr);
  else if (request.has_macro())
    answer_macro(request.macro(), *rr);
  if (!rr->has_core() && !rr->has_keymap() && !rr->has_behaviors() && !rr->has_macro() && !rr->has_meta())
    return meta_error(id, studio::meta::RPC_NOT_FOUND);
  return response;
}

bool Keyboard::refused(const google::protobuf::Message& group_request, google::protobuf::Message& group_answer) {
  using google::protobuf::FieldDescriptor;
  std::vector<const FieldDescriptor*> set;
  group_request.GetReflection()->ListFields(group_request, &set);
  if (set.empty()) return false;
  auto found = refusals_.find(set.front()->json_name());
  if (found == refusals_.end() || found->second.count <= 0) return false;
  // The answer member has the same number as the request member.
  const FieldDescriptor* member = group_answer.GetDescriptor()->FindFieldByNumber(set.front()->number());
  if (!member) return false;
  const auto* refl = group_answer.GetReflection();
  const int code = found->second.code;
  if (member->type() == FieldDescriptor::TYPE_ENUM) {
    refl->SetEnumValue(&group_answer, member, code);
  } else if (member->type() == FieldDescriptor::TYPE_BOOL) {
    refl->SetBool(&group_answer, member, false);
  } else if (member->type() == FieldDescriptor::TYPE_MESSAGE) {
    auto* inner = refl->MutableMessage(&group_answer, member);
    const FieldDescriptor* err = inner->GetDescriptor()->FindFieldByName("err");
    if (!err) return false;
    inner->GetReflection()->SetEnumValue(inner, err, code);
  } else {
    return false;
  }
  --found->second.count;
  return true;
}

void Keyboard::answer_core(const studio::core::Request& r, studio::RequestResponse& out) {
  if (r.has_get_device_info()) {
    *out.mutable_core()->mutable_get_device_info() = info_;
  } else if (r.has_get_lock_state()) {
    out.mutable_core()->set_get_lock_state(locked_ ? studio::core::CORE_LOCK_STATE_LOCKED
                                                   : studio::core::CORE_LOCK_STATE_UNLOCKED);
  } else if (r.has_lock()) {
    set_locked(true);
    out.mutable_meta()->set_no_response(true);
  } else if (r.has_reset_settings()) {
    live_ = saved_ = stock_;
    removed_.clear();
    macros_ = stock_macros_;
    ble_ = stock_ble_;
    out.mutable_core()->set_reset_settings(true);
    changed();
  } else if (r.has_reboot_to_bootloader()) {
    out.mutable_meta()->set_no_response(true);
  } else if (r.has_clear_all_bonds()) {
    ble_.set_bonded_mask(0);
    ble_.set_connected_mask(0);
    out.mutable_core()->set_clear_all_bonds(true);
  } else if (r.has_get_ble_profiles()) {
    *out.mutable_core()->mutable_get_ble_profiles() = ble_;
  } else if (r.has_set_ble_profile_name()) {
    const auto& s = r.set_ble_profile_name();
    const bool ok = s.index() < 4 && utf8_length(s.name()) <= kMaxBleNameLength;
    if (ok) {
      std::string* names[] = {ble_.mutable_name1(), ble_.mutable_name2(), ble_.mutable_name3(), ble_.mutable_name4()};
      *names[s.index()] = s.name();
    }
    out.mutable_core()->set_set_ble_profile_name(ok);
  } else if (r.has_clear_ble_profile()) {
    const std::uint32_t i = r.clear_ble_profile();
    const bool ok = i < 4;
    if (ok) {
      ble_.set_bonded_mask(ble_.bonded_mask() & ~(1u << i));
      ble_.set_connected_mask(ble_.connected_mask() & ~(1u << i));
    }
    out.mutable_core()->set_clear_ble_profile(ok);
  }
}

void Keyboard::answer_keymap(const km::Request& r, studio::RequestResponse& out) {
  auto* a = out.mutable_keymap();
  auto& layers = *live_.keymap.mutable_layers();
  const auto count = static_cast<std::uint32_t>(layers.size());
  if (r.has_get_keymap()) {
    *a->mutable_get_keymap() = full_keymap();
  } else if (r.has_set_layer_binding()) {
    const auto& s = r.set_layer_binding();
    auto* layer = layer_by_id(s.layer_id());
    bool known = false;
    if (!layer || s.key_position() < 0 || s.key_position() >= layer->bindings_size())
      a->set_set_layer_binding(km::SET_LAYER_BINDING_RESP_INVALID_LOCATION);
    else if (!binding_valid(s.binding(), known))
      a->set_set_layer_binding(known ? km::SET_LAYER_BINDING_RESP_INVALID_PARAMETERS
                                     : km::SET_LAYER_BINDING_RESP_INVALID_BEHAVIOR);
    else {
      *layer->mutable_bindings(s.key_position()) = s.binding();
      a->set_set_layer_binding(km::SET_LAYER_BINDING_RESP_OK);
    }
  } else if (r.has_check_unsaved_changes()) {
    a->set_check_unsaved_changes(dirty());
  } else if (r.has_save_changes()) {
    if (save_error_ != 0) {
      a->mutable_save_changes()->set_err(static_cast<km::SaveChangesErrorCode>(save_error_));
    } else {
      saved_ = live_;
      a->mutable_save_changes()->set_ok(true);
    }
  } else if (r.has_discard_changes()) {
    live_ = saved_;
    a->set_discard_changes(true);
  } else if (r.has_get_physical_layouts()) {
    auto p = layouts_;
    p.set_active_layout_index(live_.active_layout);
    *a->mutable_get_physical_layouts() = p;
  } else if (r.has_set_active_physical_layout()) {
    if (r.set_active_physical_layout() >= static_cast<std::uint32_t>(layouts_.layouts_size())) {
      a->mutable_set_active_physical_layout()->set_err(km::SET_ACTIVE_PHYSICAL_LAYOUT_ERR_INVALID_LAYOUT_INDEX);
    } else {
      live_.active_layout = r.set_active_physical_layout();
      *a->mutable_set_active_physical_layout()->mutable_ok() = full_keymap();
    }
  } else if (r.has_move_layer()) {
    const auto& m = r.move_layer();
    if (m.start_index() >= count)
      a->mutable_move_layer()->set_err(km::MOVE_LAYER_ERR_INVALID_LAYER);
    else if (m.dest_index() >= count)
      a->mutable_move_layer()->set_err(km::MOVE_LAYER_ERR_INVALID_DESTINATION);
    else {
      km::Layer moved = layers.Get(static_cast<int>(m.start_index()));
      std::vector<km::Layer> list(layers.begin(), layers.end());
      list.erase(list.begin() + m.start_index());
      list.insert(list.begin() + m.dest_index(), moved);
      layers.Clear();
      for (auto& l : list) *layers.Add() = l;
      *a->mutable_move_layer()->mutable_ok() = full_keymap();
    }
  } else if (r.has_add_layer()) {
    if (count >= kMaxLayers) {
      a->mutable_add_layer()->set_err(km::ADD_LAYER_ERR_NO_SPACE);
    } else {
      km::Layer layer = blank_layer(next_layer_id_++);
      *layers.Add() = layer;
      live_.sensitivity[layer.id()] = 3;
      auto* ok = a->mutable_add_layer()->mutable_ok();
      ok->set_index(count);
      *ok->mutable_layer() = layer;
    }
  } else if (r.has_remove_layer()) {
    const auto index = r.remove_layer().layer_index();
    if (index >= count || count == 1) {
      a->mutable_remove_layer()->set_err(km::REMOVE_LAYER_ERR_INVALID_INDEX);
    } else {
      removed_[layers.Get(static_cast<int>(index)).id()] = layers.Get(static_cast<int>(index));
      layers.erase(layers.begin() + index);
      a->mutable_remove_layer()->mutable_ok();
    }
  } else if (r.has_restore_layer()) {
    const auto& s = r.restore_layer();
    auto found = removed_.find(s.layer_id());
    if (found == removed_.end())
      a->mutable_restore_layer()->set_err(km::RESTORE_LAYER_ERR_INVALID_ID);
    else if (s.at_index() > count)
      a->mutable_restore_layer()->set_err(km::RESTORE_LAYER_ERR_INVALID_INDEX);
    else if (count >= kMaxLayers)
      a->mutable_restore_layer()->set_err(km::RESTORE_LAYER_ERR_GENERIC);
    else {
      std::vector<km::Layer> list(layers.begin(), layers.end());
      list.insert(list.begin() + s.at_index(), found->second);
      layers.Clear();
      for (auto& l : list) *layers.Add() = l;
      *a->mutable_restore_layer()->mutable_ok() = found->second;
      removed_.erase(found);
    }
  } else if (r.has_set_layer_props()) {
    const auto& s = r.set_layer_props();
    auto* layer = layer_by_id(s.layer_id());
    if (!layer)
      a->set_set_layer_props(km::SET_LAYER_PROPS_RESP_ERR_INVALID_ID);
    else if (utf8_length(s.name()) > kMaxLayerNameLength)
      a->set_set_layer_props(km::SET_LAYER_PROPS_RESP_ERR_GENERIC);
    else {
      layer->set_name(s.name());
      layer->set_device_icon(s.device_icon());
      a->set_set_layer_props(km::SET_LAYER_PROPS_RESP_OK);
    }
  } else if (r.has_set_layer_key_name()) {
    const auto& s = r.set_layer_key_name();
    auto* layer = layer_by_id(s.layer_id());
    if (!layer)
      a->set_set_layer_key_name(km::SET_LAYER_KEY_NAME_RESP_ERR_INVALID_LAYER);
    else if (s.key_position() >= static_cast<std::uint32_t>(layer->bindings_size()))
      a->set_set_layer_key_name(km::SET_LAYER_KEY_NAME_RESP_ERR_INVALID_POSITION);
    else if (utf8_length(s.name()) > kMaxKeyNameLength)
      a->set_set_layer_key_name(km::SET_LAYER_KEY_NAME_RESP_ERR_GENERIC);
    else {
      auto* names = layer->mutable_key_names();
      names->erase(std::remove_if(names->begin(), names->end(),
                                  [&](const auto& n) { return n.key_position() == s.key_position(); }),
                   names->end());
      if (!s.name().empty()) {
        auto* n = names->Add();
        n->set_key_position(s.key_position());
        n->set_name(s.name());
      }
      a->set_set_layer_key_name(km::SET_LAYER_KEY_NAME_RESP_OK);
    }
  } else if (r.has_set_layer_sensor_binding()) {
    const auto& s = r.set_layer_sensor_binding();
    auto* layer = layer_by_id(s.layer_id());
    bool known = false;
    if (!layer)
      a->set_set_layer_sensor_binding(km::SET_LAYER_SENSOR_BINDING_RESP_ERR_INVALID_LAYER);
    else if (s.sensor_position() >= static_cast<std::uint32_t>(layer->sensor_bindings_size()))
      a->set_set_layer_sensor_binding(km::SET_LAYER_SENSOR_BINDING_RESP_ERR_INVALID_SENSOR_POSITION);
    else if (!binding_valid(s.binding(), known))
      a->set_set_layer_sensor_binding(known ? km::SET_LAYER_SENSOR_BINDING_RESP_ERR_INVALID_PARAMETERS
                                            : km::SET_LAYER_SENSOR_BINDING_RESP_ERR_INVALID_BEHAVIOR);
    else {
      *layer->mutable_sensor_bindings(static_cast<int>(s.sensor_position())) = s.binding();
      a->set_set_layer_sensor_binding(km::SET_LAYER_SENSOR_BINDING_RESP_OK);
    }
  } else if (r.has_get_knob_sensitivity()) {
    auto* k = a->mutable_get_knob_sensitivity();
    const std::uint32_t size = live_.sensitivity.empty() ? 0 : live_.sensitivity.rbegin()->first + 1;
    for (std::uint32_t i = 0; i < size; ++i) {
      auto found = live_.sensitivity.find(i);
      k->add_sensitivities(found == live_.sensitivity.end() ? 0 : found->second);
    }
  } else if (r.has_set_knob_sensitivity()) {
    const auto& s = r.set_knob_sensitivity();
    if (!layer_by_id(s.layer_id()))
      a->set_set_knob_sensitivity(km::SET_KNOB_SENSITIVITY_RESP_ERR_INVALID_LAYER);
    else if (s.sensitivity() < 1 || s.sensitivity() > 10)
      a->set_set_knob_sensitivity(km::SET_KNOB_SENSITIVITY_RESP_ERR_INVALID_VALUE);
    else {
      live_.sensitivity[s.layer_id()] = s.sensitivity();
      a->set_set_knob_sensitivity(km::SET_KNOB_SENSITIVITY_RESP_OK);
    }
  } else {
    out.clear_keymap();
  }
  changed();
}

void Keyboard::answer_behaviors(const studio::behaviors::Request& r, studio::RequestResponse& out) {
  if (r.has_list_all_behaviors()) {
    auto* list = out.mutable_behaviors()->mutable_list_all_behaviors();
    for (const auto& b : behaviors_) list->add_behaviors(b.id());
  } else if (r.has_get_behavior_details()) {
    const auto* b = behavior(static_cast<std::int32_t>(r.get_behavior_details().behavior_id()));
    if (b)
      *out.mutable_behaviors()->mutable_get_behavior_details() = *b;
    else
      out.mutable_meta()->set_simple_error(studio::meta::GENERIC);
  }
}

int Keyboard::check_macro(const mc::SetMacroRequest& m) const {
  if (m.id() >= macros_.max_macros()) return mc::SET_MACRO_RESP_ERR_INVALID_ID;
  if (m.name().empty() || utf8_length(m.name()) > macros_.max_name_length()) return mc::SET_MACRO_RESP_ERR_INVALID_NAME;
  if (static_cast<std::uint32_t>(m.steps_size()) > macros_.max_steps()) return mc::SET_MACRO_RESP_ERR_NO_SPACE;
  for (const auto& step : m.steps()) {
    const bool any = step.has_key() || step.has_delay() || step.has_drag() || step.has_text() || step.has_click() ||
                     step.has_scroll() || step.has_move();
    if (!any) return mc::SET_MACRO_RESP_ERR_INVALID_STEP;
    if (step.has_text() && utf8_length(step.text().text()) > macros_.max_text_length())
      return mc::SET_MACRO_RESP_ERR_INVALID_STEP;
    if ((step.has_drag() && step.drag().direction() > 3) || (step.has_move() && step.move().direction() > 3))
      return mc::SET_MACRO_RESP_ERR_INVALID_STEP;
  }
  return mc::SET_MACRO_RESP_OK;
}

void Keyboard::answer_macro(const mc::Request& r, studio::RequestResponse& out) {
  auto* a = out.mutable_macro();
  auto& list = *macros_.mutable_macros();
  if (r.has_get_macros()) {
    *a->mutable_get_macros() = macros_;
  } else if (r.has_set_macro()) {
    const auto& m = r.set_macro();
    const int code = check_macro(m);
    if (code == mc::SET_MACRO_RESP_OK) {
      auto found = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.id() == m.id(); });
      mc::Macro* target = found != list.end() ? &*found : list.Add();
      target->set_id(m.id());
      target->set_name(m.name());
      *target->mutable_steps() = m.steps();
    }
    a->set_set_macro(static_cast<mc::SetMacroResponse>(code));
  } else if (r.has_delete_macro()) {
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.id() == r.delete_macro(); });
    if (found == list.end()) {
      a->set_delete_macro(mc::DELETE_MACRO_RESP_ERR_INVALID_ID);
    } else {
      list.erase(found);
      a->set_delete_macro(mc::DELETE_MACRO_RESP_OK);
    }
  } else {
    out.clear_macro();
  }
}

std::string Keyboard::summary_json() const {
  std::ostringstream s;
  s << "{\"locked\":" << (locked_ ? "true" : "false") << ",\"unsaved\":" << (dirty() ? "true" : "false")
    << ",\"layers\":" << live_.keymap.layers_size() << ",\"macros\":" << macros_.macros_size()
    << ",\"battery\":" << info_.battery_level() << ",\"batteryValid\":" << (info_.battery_valid() ? "true" : "false")
    << ",\"version\":\"" << info_.version() << "\"}";
  return s.str();
}

std::string Keyboard::saved_keymap_json() const {
  std::string json;
  (void)google::protobuf::util::MessageToJsonString(saved_.keymap, &json);
  return json;
}

}  // namespace sim
