#pragma once
// The records the floating windows exchange with their pages and keep in "floating.json", read
// and written exactly as they travel: object form by key or array form by position, members in a
// fixed order, doubles always written with a decimal point.
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dv::floating {

// A record that does not read; the text says why.
struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the capsule is docked: its own top-left corner in physical pixels (the window's corner lies
// a margin further out) and the edge, which the record holds as any text.
struct CapsulePlacement {
  double x = 0, y = 0;
  std::optional<std::string> edge;
  bool operator==(const CapsulePlacement&) const = default;
};

struct FloatingRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FloatingRect&) const = default;
};

struct FloatingConfig {
  bool always_on_top = true;
  bool click_through = false;
  bool show_tokens = true;
  bool show_states = true;
  bool collapsed = false;
  std::optional<double> x, y;                 // logical pixels of the capsule window's outer corner; independent
  std::optional<CapsulePlacement> placement;  // physical; wins over x and y
  bool operator==(const FloatingConfig&) const = default;
};

// A task card request of the capsule page: the card window's frame (physical) and its view model,
// which is the pages' business and travels unchanged.
struct FloatingDetailRequest {
  std::uint64_t revision = 0;
  FloatingRect frame;
  Json view;
};

struct FloatingMonitorArea {
  FloatingRect area;  // the work area, physical
  double scale = 1;
};

struct FloatingEnvironment {
  double cursor_x = 0, cursor_y = 0;
  std::vector<FloatingMonitorArea> monitors;
  std::optional<CapsulePlacement> placement;
  FloatingRect window;  // outer corner and inner size, physical
  double scale = 1;
};

// Reading throws RecordError.
FloatingConfig read_floating_config(const Json& value);
CapsulePlacement read_capsule_placement(const Json& value);
FloatingRect read_floating_rect(const Json& value);
FloatingDetailRequest read_detail_request(const Json& value);

Json to_json(const FloatingConfig& config);
Json to_json(const CapsulePlacement& placement);
Json to_json(const FloatingRect& rect);
Json to_json(const FloatingDetailRequest& request);
Json to_json(const FloatingEnvironment& environment);

// File text as one JSON value: valid UTF-8, nothing but JSON white space around it, no byte-order
// mark, no key twice in one object. nullopt when the text breaks any of these.
std::optional<Json> parse_strict(std::string_view text);

// The settings file's text: pretty-printed, two spaces a level, no line break at the end.
std::string config_file_text(const FloatingConfig& config);

}  // namespace dv::floating
