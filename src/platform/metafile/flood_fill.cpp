// Scan-line flood fill over the output pixels.
#include "platform/metafile/flood_fill.h"

#include <algorithm>
#include <cstdlib>

namespace vellumark::metafile {

namespace {

// The COLORREF a premultiplied pixel shows (transparent: white paper).
ColorRef ColourOf(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0) return 0xFFFFFF;
  // Undoes the premultiplication, rounding to nearest: alpha 128 with channel 64 gives (64 * 255 +
  // 64) / 128 = 128. The cap matters for a channel larger than its alpha, which would otherwise
  // spill into the next byte.
  const auto ch = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a); };
  return ch(16) | ch(8) << 8 | ch(0) << 16;
}

// The largest difference over the three channels, so 0 means equal colours; the top byte is
// ignored.
int Distance(ColorRef a, ColorRef b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
  return d;
}

// A surface fill takes pixels this close to its colour.
constexpr int kSurfaceTolerance = 48;

}  // namespace

std::vector<uint8_t> FloodFillArea(const uint32_t* pixels, int width, int height, int stride, int x, int y,
                                   ColorRef colour, bool surface) {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const auto at = [&](int px, int py) { return ColourOf(pixels[size_t(py) * size_t(stride) + size_t(px)]); };
  const ColorRef start = at(x, y);
  colour &= 0xFFFFFF;
  // The start must itself be fillable, or there is nothing to spread from. A border fill started
  // on exactly the border's colour ends here.
  if (surface ? Distance(start, colour) > kSurfaceTolerance : Distance(start, colour) == 0) return {};
  const auto fillable = [&](ColorRef c) {
    // A tie goes to the border: the pixel has to be strictly nearer to the start's colour.
    return surface ? Distance(c, colour) <= kSurfaceTolerance : Distance(c, colour) > Distance(c, start);
  };
  // The result also serves as the visited marks: open() refuses filled pixels, which is what ends
  // the loop.
  std::vector<uint8_t> area(size_t(width) * size_t(height), 0);
  const auto open = [&](int px, int py) {
    return !area[size_t(py) * size_t(width) + size_t(px)] && fillable(at(px, py));
  };
  std::vector<std::pair<int, int>> seeds{{x, y}};
  while (!seeds.empty()) {
    auto [sx, sy] = seeds.back();
    seeds.pop_back();
    // Another run may have filled this seed since it was pushed.
    if (!open(sx, sy)) continue;
    int left = sx, right = sx;
    while (left > 0 && open(left - 1, sy)) --left;
    while (right + 1 < width && open(right + 1, sy)) ++right;
    std::fill(&area[size_t(sy) * size_t(width) + size_t(left)], &area[size_t(sy) * size_t(width) + size_t(right)] + 1,
              uint8_t(255));
    // One seed per run of open pixels in the rows above and below.
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= height) continue;
      bool inRun = false;
      for (int nx = left; nx <= right; ++nx) {
        const bool o = open(nx, ny);
        // Only the first pixel of a run is pushed; the run is widened both ways when that seed is
        // popped.
        if (o && !inRun) seeds.push_back({nx, ny});
        inRun = o;
      }
    }
  }
  return area;
}

}  // namespace vellumark::metafile
