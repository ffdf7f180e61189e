// Small matrix/TRC RGB ICC profiles (version 2) built from their primaries,
// for colour-management tests: Display P3 (sRGB curve) and Adobe RGB
// (1998) (gamma 563/256), colorants adapted to D50 as ICC requires; and a
// grey profile of gamma 1.8.
#pragma once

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

inline std::vector<uint8_t> BuildIccProfile(const IccRgbSpace& s) {
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
  };
  auto tag4 = [](std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); };
  auto fixed = [&](std::vector<uint8_t>& v, double d) {
    be32(v, static_cast<uint32_t>(static_cast<int32_t>(std::lround(d * 65536))));
  };
  auto xyz = [&](const double* c) {
    std::vector<uint8_t> v;
    tag4(v, "XYZ ");
    be32(v, 0);
    for (int i = 0; i < 3; ++i) fixed(v, c[i]);
    return v;
  };
  std::vector<uint8_t> curve;
  if (s.srgbCurve) {
    tag4(curve, "para");
    be32(curve, 0);
    curve.insert(curve.end(), {0, 3, 0, 0});
    for (double p : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}) fixed(curve, p);
  } else {
    tag4(curve, "curv");
    be32(curve, 0);
    be32(curve, 1);
    const auto g = static_cast<uint16_t>(std::lround(s.gamma * 256));
    curve.insert(curve.end(), {uint8_t(g >> 8), uint8_t(g), 0, 0});
  }
  std::vector<uint8_t> desc;
  tag4(desc, "desc");
  be32(desc, 0);
  const std::string name = s.name;
  be32(desc, static_cast<uint32_t>(name.size() + 1));
  desc.insert(desc.end(), name.begin(), name.end());
  desc.push_back(0);
  desc.insert(desc.end(), 4 + 4 + 2 + 1 + 67, 0);  // no Unicode or ScriptCode text
  const double d50[3] = {0.9642, 1.0, 0.8249};
  std::vector<std::pair<const char*, std::vector<uint8_t>>> tags = {{"desc", desc}, {"wtpt", xyz(d50)}};
  if (s.grey) {
    tags.push_back({"kTRC", curve});
  } else {
    tags.insert(tags.end(), {{"rXYZ", xyz(s.red)},
                             {"gXYZ", xyz(s.green)},
                             {"bXYZ", xyz(s.blue)},
                             {"rTRC", curve},
                             {"gTRC", curve},
                             {"bTRC", curve}});
  }
  std::vector<uint8_t> table, data;
  const uint32_t dataStart = 128 + 4 + 12 * static_cast<uint32_t>(tags.size());
  be32(table, static_cast<uint32_t>(tags.size()));
  for (const auto& [sig, bytes] : tags) {
    tag4(table, sig);
    be32(table, dataStart + static_cast<uint32_t>(data.size()));
    be32(table, static_cast<uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  std::vector<uint8_t> p;
  be32(p, 0);  // size, below
  be32(p, 0);
  be32(p, 0x02100000);
  tag4(p, "mntr");
  tag4(p, s.grey ? "GRAY" : "RGB ");
  tag4(p, "XYZ ");
  p.insert(p.end(), {0x07, 0xEA, 0, 12, 0, 25, 0, 0, 0, 0, 0, 0});  // 2026-12-25
  tag4(p, "acsp");
  p.insert(p.end(), 4 + 4 + 4 + 4 + 8 + 4, 0);  // platform, flags, maker, model, attributes, intent
  for (double c : d50) fixed(p, c);
  p.insert(p.end(), 4 + 16 + 28, 0);  // creator, id, reserved
  p.insert(p.end(), table.begin(), table.end());
  p.insert(p.end(), data.begin(), data.end());
  const auto size = static_cast<uint32_t>(p.size());
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(size >> (8 * (3 - i)));
  return p;
}

}  // namespace vellumark
