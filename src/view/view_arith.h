// Integer arithmetic of the view: truncation of doubles and sums of
// positions that stay within the 32-bit range of the control's fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vellumark::view {

// Truncation toward zero; empty for NaN and values outside the long range.
inline std::optional<int32_t> Truncate(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Truncation toward zero, saturated at the ends of the long range (NaN: 0).
inline int32_t TruncateSaturated(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

inline int32_t ClampToLong(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace vellumark::view
