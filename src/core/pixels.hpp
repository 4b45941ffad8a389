#pragma once
// Coordinates arrive as doubles (pages, settings files) and window systems take integers: these
// conversions saturate at the target's limits instead of overflowing, and NaN gives 0.
#include <cmath>
#include <cstdint>
#include <limits>

namespace dv {

namespace pixels_detail {
template <class T>
T saturate(double whole) {
  if (std::isnan(whole)) return 0;
  if (whole <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (whole >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(whole);
}
}  // namespace pixels_detail

// Toward zero: 1700.9 → 1700, −5.7 → −5.
inline std::int32_t trunc_i32(double v) { return pixels_detail::saturate<std::int32_t>(std::trunc(v)); }
// To the nearest, halves away from zero: 2.5 → 3, −2.5 → −3.
inline std::int32_t round_i32(double v) { return pixels_detail::saturate<std::int32_t>(std::round(v)); }
// Up to the next whole number: 100.2 → 101, 100.0 → 100.
inline std::uint32_t ceil_u32(double v) { return pixels_detail::saturate<std::uint32_t>(std::ceil(v)); }

}  // namespace dv
