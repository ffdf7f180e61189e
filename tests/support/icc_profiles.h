// Small matrix/TRC RGB ICC profiles (version 2) built from their primaries,
// for colour-management tests: Display P3 (sRGB curve) and Adobe RGB
// (1998) (gamma 563/256), colorants adapted to D50 as ICC requires; and a
// grey profile of gamma 1.8; and a CMYK input profile.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellumark {

struct IccRgbSpace {
  const char* name;
  double red[3], green[3], blue[3];  // D50 XYZ of the primaries
  bool srgbCurve;                    // else a pure gamma
  double gamma;
  bool grey = false;  // a grey profile (only the curve counts)
};

inline const IccRgbSpace kDisplayP3{
    "Display P3 (test)", {0.5151, 0.2412, -0.0011}, {0.2919, 0.6922, 0.0419}, {0.1572, 0.0666, 0.7841}, true, 0};
inline const IccRgbSpace kAdobeRgb{"Adobe RGB 1998 (test)",
                                   {0.6097, 0.3111, 0.0195},
                                   {0.2053, 0.6257, 0.0609},
                                   {0.1492, 0.0632, 0.7446},
                                   false,
                                   563.0 / 256.0};
inline const IccRgbSpace kGreyGamma18{"Gray gamma 1.8 (test)", {}, {}, {}, false, 1.8, true};

namespace icc {
inline void Be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void Be16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }
inline void Tag4(std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }
inline void Fixed(std::vector<uint8_t>& v, double d) {
  Be32(v, static_cast<uint32_t>(static_cast<int32_t>(std::lround(d * 65536))));
}
inline const double kD50[3] = {0.9642, 1.0, 0.8249};
inline std::vector<uint8_t> Xyz(const double* c) {
  std::vector<uint8_t> v;
  Tag4(v, "XYZ ");
  Be32(v, 0);
  for (int i = 0; i < 3; ++i) Fixed(v, c[i]);
  return v;
}
inline std::vector<uint8_t> Desc(const std::string& name) {
  std::vector<uint8_t> desc;
  Tag4(desc, "desc");
  Be32(desc, 0);
  Be32(desc, static_cast<uint32_t>(name.size() + 1));
  desc.insert(desc.end(), name.begin(), name.end());
  desc.push_back(0);
  desc.insert(desc.end(), 4 + 4 + 2 + 1 + 67, 0);  // no Unicode or ScriptCode text
  return desc;
}
using Tags = std::vector<std::pair<const char*, std::vector<uint8_t>>>;
// A version 2 profile of `deviceClass` from `space` to `pcs` holding `tags`.
inline std::vector<uint8_t> Assemble(const char* deviceClass, const char* space, const char* pcs, const Tags& tags) {
  std::vector<uint8_t> table, data;
  const uint32_t dataStart = 128 + 4 + 12 * static_cast<uint32_t>(tags.size());
  Be32(table, static_cast<uint32_t>(tags.size()));
  for (const auto& [sig, bytes] : tags) {
    Tag4(table, sig);
    Be32(table, dataStart + static_cast<uint32_t>(data.size()));
    Be32(table, static_cast<uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  std::vector<uint8_t> p;
  Be32(p, 0);  // size, below
  Be32(p, 0);
  Be32(p, 0x02100000);
  Tag4(p, deviceClass);
  Tag4(p, space);
  Tag4(p, pcs);
  p.insert(p.end(), {0x07, 0xEA, 0, 12, 0, 25, 0, 0, 0, 0, 0, 0});  // 2026-12-25
  Tag4(p, "acsp");
  p.insert(p.end(), 4 + 4 + 4 + 4 + 8 + 4, 0);  // platform, flags, maker, model, attributes, intent
  for (double c : kD50) Fixed(p, c);
  p.insert(p.end(), 4 + 16 + 28, 0);  // creator, id, reserved
  p.insert(p.end(), table.begin(), table.end());
  p.insert(p.end(), data.begin(), data.end());
  const auto size = static_cast<uint32_t>(p.size());
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(size >> (8 * (3 - i)));
  return p;
}
}  // namespace icc

inline std::vector<uint8_t> BuildIccProfile(const IccRgbSpace& s) {
  using namespace icc;
  std::vector<uint8_t> curve;
  if (s.srgbCurve) {
    Tag4(curve, "para");
    Be32(curve, 0);
    curve.insert(curve.end(), {0, 3, 0, 0});
    for (double p : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}) Fixed(curve, p);
  } else {
    Tag4(curve, "curv");
    Be32(curve, 0);
    Be32(curve, 1);
    Be16(curve, static_cast<uint16_t>(std::lround(s.gamma * 256)));
  }
  Tags tags = {{"desc", Desc(s.name)}, {"wtpt", Xyz(kD50)}};
  if (s.grey) {
    tags.push_back({"kTRC", curve});
  } else {
    tags.insert(tags.end(), {{"rXYZ", Xyz(s.red)},
                             {"gXYZ", Xyz(s.green)},
                             {"bXYZ", Xyz(s.blue)},
                             {"rTRC", curve},
                             {"gTRC", curve},
                             {"bTRC", curve}});
  }
  return Assemble("mntr", s.grey ? "GRAY" : "RGB ", "XYZ ", tags);
}

// An input profile for CMYK: a lut16 A2B0 table (2 grid points per ink)
// to Lab, its corners from a made-up press whose inks are not the naive
// 1 - C of RGB (cyan reflects some red, black is not quite black), so a
// conversion through it differs plainly from the naive one.
inline std::vector<uint8_t> BuildCmykProfile() {
  using namespace icc;
  std::vector<uint8_t> lut;
  Tag4(lut, "mft2");
  Be32(lut, 0);
  lut.insert(lut.end(), {4, 3, 2, 0});  // inputs, outputs, grid points, padding
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Fixed(lut, r == c ? 1.0 : 0.0);  // matrix (unused for Lab)
  Be16(lut, 2);                                                  // input table entries
  Be16(lut, 2);                                                  // output table entries
  for (int i = 0; i < 4; ++i) Be16(lut, 0), Be16(lut, 0xFFFF);
  const double absorb[4][3] = {{0.92, 0.35, 0.12}, {0.15, 0.88, 0.3}, {0.03, 0.12, 0.9}, {0.9, 0.9, 0.88}};
  const double toXyz[3][3] = {{0.4361, 0.3851, 0.1431}, {0.2225, 0.7169, 0.0606}, {0.0139, 0.0971, 0.7141}};
  for (int corner = 0; corner < 16; ++corner) {  // C varies slowest
    double light[3] = {1, 1, 1};
    for (int ink = 0; ink < 4; ++ink)
      if (corner >> (3 - ink) & 1)
        for (int c = 0; c < 3; ++c) light[c] *= 1 - absorb[ink][c];
    double xyz[3];
    for (int r = 0; r < 3; ++r) xyz[r] = toXyz[r][0] * light[0] + toXyz[r][1] * light[1] + toXyz[r][2] * light[2];
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(xyz[0] / kD50[0]), fy = f(xyz[1] / kD50[1]), fz = f(xyz[2] / kD50[2]);
    const double lab[3] = {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
    // Version 2 Lab encoding: L 0..100 as 0..0xFF00, a and b + 128 as x256.
    Be16(lut, static_cast<uint16_t>(std::lround(lab[0] / 100 * 0xFF00)));
    for (int c = 1; c < 3; ++c)
      Be16(lut, static_cast<uint16_t>(std::lround(std::clamp(lab[c] + 128, 0.0, 255.0) * 256)));
  }
  for (int i = 0; i < 3; ++i) Be16(lut, 0), Be16(lut, 0xFFFF);
  return Assemble("scnr", "CMYK", "Lab ", {{"desc", Desc("CMYK press (test)")}, {"wtpt", Xyz(kD50)}, {"A2B0", lut}});
}

}  // namespace vellumark
