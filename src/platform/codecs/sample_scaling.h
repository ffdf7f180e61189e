// Sample arithmetic shared by the decoders: packed samples of any width,
// rescaling between ranges with rounding, half floats.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vellumark::codecs {

// v in 0..fromMax scaled to 0..toMax, rounded to nearest:
// v * toMax / fromMax + 1/2. Truncating instead leaves most values one
// level low (a 5-bit 30 becomes 246 rather than 247).
constexpr uint32_t ScaleToRange(uint64_t v, uint64_t fromMax, uint64_t toMax) {
  if (fromMax == 0) return 0;
  if (v > fromMax) v = fromMax;
  return static_cast<uint32_t>((2 * v * toMax + fromMax) / (2 * fromMax));
}

// A `fromBits` sample scaled to `toBits` (both 1..32).
constexpr uint32_t ScaleBits(uint64_t v, unsigned fromBits, unsigned toBits) {
  return ScaleToRange(v, (uint64_t(1) << fromBits) - 1, (uint64_t(1) << toBits) - 1);
}

// Sample `index` of a row of `bits`-wide samples packed most significant
// bit first with no padding between samples (TIFF's layout for widths that
// are not whole bytes). Widths of 16, 24 and 32 bits are whole native
// little-endian words, as libtiff hands them over after byte swapping.
inline uint32_t ReadPackedSample(const uint8_t* row, size_t index, unsigned bits) {
  switch (bits) {
    case 8:
      return row[index];
    case 16:
      return uint32_t(row[2 * index]) | uint32_t(row[2 * index + 1]) << 8;
    case 24:
      return uint32_t(row[3 * index]) | uint32_t(row[3 * index + 1]) << 8 | uint32_t(row[3 * index + 2]) << 16;
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * index, 4);
      return v;
    }
    default:
      break;
  }
  uint64_t bit = uint64_t(index) * bits;
  uint32_t v = 0;
  for (unsigned left = bits; left > 0;) {
    const uint8_t byte = row[bit / 8];
    const unsigned offset = bit % 8, take = std::min(left, 8 - offset);
    v = v << take | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
    left -= take;
    bit += take;
  }
  return v;
}

// IEEE half float to float.
inline float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
  const uint32_t bits =
      exponent == 31 ? sign | 0x7F800000u | mantissa << 13 : sign | (exponent + 112) << 23 | mantissa << 13;
  return std::bit_cast<float>(bits);
}

// A floating sample clamped to 0..1 and scaled to 16 bits, rounded; NaN is 0.
inline uint16_t UnitToSixteen(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 0xFFFF;
  return static_cast<uint16_t>(std::lround(v * 65535.0));
}

}  // namespace vellumark::codecs
