#pragma once
// What a frame or a placement from a page may be before it reaches a window: finite and within
// the desktop's plausible range.
#include "floating/floating_records.hpp"

#include <cmath>

namespace dv::floating {

inline bool coordinate_within_limits(double v) { return std::isfinite(v) && std::abs(v) <= 1'000'000; }
inline bool length_within_limits(double v) { return std::isfinite(v) && v >= 20 && v <= 4096; }

inline bool frame_within_limits(const FloatingRect& r) {
  return coordinate_within_limits(r.x) && coordinate_within_limits(r.y) && length_within_limits(r.width) &&
         length_within_limits(r.height);
}

inline bool placement_within_limits(const CapsulePlacement& p) {
  return coordinate_within_limits(p.x) && coordinate_within_limits(p.y) &&
         (!p.edge || *p.edge == "top" || *p.edge == "left" || *p.edge == "right" || *p.edge == "bottom");
}

}  // namespace dv::floating
