// Palette reduction: exact palettes, variance-based median cut on a 5-5-5
// histogram, k-means refinement and nearest-colour mapping.
#include "platform/codecs/color_quantizer.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vellumark::codecs {
namespace {

// Five bits for each of three channels give 32768 bins.
constexpr int kBins = 1 << 15;
constexpr int kRefinePasses = 5;

// Drops the low three bits of each channel: 255, 128, 7 becomes 31, 16, 0 and lands in bin 31 *
// 1024 + 16 * 32 + 0 = 32256.
int BinOf(uint8_t r, uint8_t g, uint8_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// The sums keep the full 8-bit values, so a bin's mean is finer than its 5-bit position. Mean
// divides by count and must not be asked of an empty bin.
struct Bin {
  uint64_t count = 0;
  double sum[3] = {0, 0, 0};  // r, g, b
  double Mean(int c) const { return sum[c] / static_cast<double>(count); }
};

struct Box {
  std::vector<int> bins;  // indices of non-empty bins
  double error = 0;       // weighted squared distance to the box mean
  int axis = 0;           // channel of largest spread
};

// Per channel the error is the sum of n * m * m less the squared sum of n * m over the total, with
// each bin standing at its mean. The box needs at least one bin, or the division is by zero.
void Measure(Box& box, const std::vector<Bin>& hist) {
  double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (int i : box.bins) {
    const Bin& b = hist[i];
    n += static_cast<double>(b.count);
    for (int c = 0; c < 3; ++c) {
      const double m = b.Mean(c);
      s[c] += m * b.count;
      q[c] += m * m * b.count;
    }
  }
  // Starting below zero lets a channel win even when every variance is 0.
  double best = -1;
  box.error = 0;
  for (int c = 0; c < 3; ++c) {
    const double var = q[c] - s[c] * s[c] / n;
    box.error += var;
    if (var > best) best = var, box.axis = c;
  }
}

// Splits at the weighted median along the box's axis.
std::pair<Box, Box> Split(Box& box, const std::vector<Bin>& hist) {
  const int axis = box.axis;
  std::sort(box.bins.begin(), box.bins.end(), [&](int a, int b) { return hist[a].Mean(axis) < hist[b].Mean(axis); });
  uint64_t total = 0;
  for (int i : box.bins) total += hist[i].count;
  uint64_t acc = 0;
  // The loop stops before the last bin, so cut stays within 1 and size - 1 and neither half is
  // empty, provided the box has two bins. Counts 10, 1, 1 give 20 >= 12 at the first bin, hence
  // cut 1.
  size_t cut = 1;
  for (size_t k = 0; k + 1 < box.bins.size(); ++k) {
    acc += hist[box.bins[k]].count;
    cut = k + 1;
    if (acc * 2 >= total) break;
  }
  Box a, b;
  a.bins.assign(box.bins.begin(), box.bins.begin() + static_cast<long>(cut));
  b.bins.assign(box.bins.begin() + static_cast<long>(cut), box.bins.end());
  Measure(a, hist);
  Measure(b, hist);
  return {std::move(a), std::move(b)};
}

double Distance(const double* c, ARGB p) {
  const double dr = c[0] - ((p >> 16) & 0xFF), dg = c[1] - ((p >> 8) & 0xFF), db = c[2] - (p & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// Index of the colour nearest to `c` among the first `count` entries.
int Nearest(const double* c, const std::vector<ARGB>& palette, size_t count) {
  int best = 0;
  double bestD = 1e300;
  for (size_t i = 0; i < count && i < palette.size(); ++i) {
    const double d = Distance(c, palette[i]);
    if (d < bestD) bestD = d, best = static_cast<int>(i);
  }
  return best;
}

ARGB ToColor(const double* m) {
  auto v = [](double x) { return static_cast<uint8_t>(std::clamp(x + 0.5, 0.0, 255.0)); };
  return MakeARGB(255, v(m[0]), v(m[1]), v(m[2]));
}

std::vector<ARGB> MedianCut(const std::vector<Bin>& hist, int colors) {
  Box all;
  for (int i = 0; i < kBins; ++i)
    if (hist[i].count) all.bins.push_back(i);
  // Without opaque pixels there is nothing to measure, and Measure would divide by zero.
  if (all.bins.empty()) return {MakeARGB(255, 0, 0, 0)};
  Measure(all, hist);
  std::vector<Box> boxes{std::move(all)};
  while (static_cast<int>(boxes.size()) < colors) {
    auto it = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      // A box of one bin cannot be split, so it ranks at -1 whatever its error.
      return (a.bins.size() > 1 ? a.error : -1) < (b.bins.size() > 1 ? b.error : -1);
    });
    // If even the best box has a single bin, none can be split and the palette stays shorter than
    // asked.
    if (it->bins.size() < 2) break;
    auto [a, b] = Split(*it, hist);
    *it = std::move(a);
    // Comes after the write through `it`, because growing the vector can invalidate that iterator.
    boxes.push_back(std::move(b));
  }
  std::vector<ARGB> palette;
  for (const Box& box : boxes) {
    double n = 0, s[3] = {0, 0, 0};
    for (int i : box.bins)
      for (int c = 0; c < 3; ++c) s[c] += hist[i].sum[c];
    for (int i : box.bins) n += static_cast<double>(hist[i].count);
    for (double& x : s) x /= n;
    palette.push_back(ToColor(s));
  }
  // k-means over the histogram bins moves each colour to the mean of the
  // bins nearest to it.
  for (int pass = 0; pass < kRefinePasses; ++pass) {
    std::vector<std::array<double, 4>> acc(palette.size(), {0, 0, 0, 0});
    for (int i = 0; i < kBins; ++i) {
      if (!hist[i].count) continue;
      const double m[3] = {hist[i].Mean(0), hist[i].Mean(1), hist[i].Mean(2)};
      auto& a = acc[Nearest(m, palette, palette.size())];
      for (int c = 0; c < 3; ++c) a[c] += hist[i].sum[c];
      a[3] += static_cast<double>(hist[i].count);
    }
    for (size_t k = 0; k < palette.size(); ++k) {
      // A colour that attracted no bin keeps its value; dividing by its zero count would spoil it.
      if (acc[k][3] == 0) continue;
      const double m[3] = {acc[k][0] / acc[k][3], acc[k][1] / acc[k][3], acc[k][2] / acc[k][3]};
      palette[k] = ToColor(m);
    }
  }
  return palette;
}

}  // namespace

QuantizedImage QuantizeArgb(const uint8_t* pixels, int width, int height, int32_t stride, int maxColors) {
  QuantizedImage q;
  // At most 256 entries keep an index within a byte; at least 2 leave room for one opaque colour
  // beside the transparent one.
  maxColors = std::clamp(maxColors, 2, 256);
  bool anyTransparent = false;
  std::unordered_map<uint32_t, int> exact;
  bool fitsExactly = true;
  std::vector<Bin> hist(kBins);
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = pixels + static_cast<int64_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      // Alpha is reduced to two states: below 128 a pixel goes to the transparent entry and stays
      // out of the histogram, otherwise it counts as fully opaque.
      if (p[3] < 128) {
        anyTransparent = true;
        continue;
      }
      Bin& b = hist[BinOf(p[2], p[1], p[0])];
      ++b.count;
      b.sum[0] += p[2], b.sum[1] += p[1], b.sum[2] += p[0];
      if (fitsExactly) {
        // The 0 is a placeholder; indices are given once the whole image is known to fit.
        exact.emplace(MakeARGB(255, p[2], p[1], p[0]), 0);
        if (static_cast<int>(exact.size()) > maxColors) fitsExactly = false;
      }
    }
  }
  // Whether an entry is lost to transparency is known only after the full pass: 256 distinct
  // colours pass the check above, yet with a transparent pixel only 255 fit and the median cut
  // takes over.
  const int opaqueColors = maxColors - (anyTransparent ? 1 : 0);
  if (fitsExactly && static_cast<int>(exact.size()) <= opaqueColors) {
    for (auto& [color, index] : exact) {
      index = static_cast<int>(q.Palette.size());
      q.Palette.push_back(color);
    }
  } else {
    q.Palette = MedianCut(hist, opaqueColors);
    exact.clear();
    fitsExactly = false;
  }
  // Reached when no pixel is opaque: the exact palette is then empty, and black becomes entry 0.
  if (q.Palette.empty()) q.Palette.push_back(MakeARGB(255, 0, 0, 0));
  if (anyTransparent) {
    // The transparent entry goes last so that the nearest-colour search can leave it out by a
    // shorter count; Distance ignores alpha and would take it for black.
    q.TransparentIndex = static_cast<int>(q.Palette.size());
    q.Palette.push_back(MakeARGB(0, 0, 0, 0));
  }

  // Caches one palette index per bin, -1 meaning not yet looked up.
  std::vector<int16_t> binIndex(fitsExactly ? 0 : kBins, -1);
  q.Indices.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = pixels + static_cast<int64_t>(y) * stride;
    uint8_t* out = q.Indices.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      if (p[3] < 128) {
        out[x] = static_cast<uint8_t>(q.TransparentIndex);
      } else if (fitsExactly) {
        out[x] = static_cast<uint8_t>(exact[MakeARGB(255, p[2], p[1], p[0])]);
      } else {
        int16_t& cached = binIndex[BinOf(p[2], p[1], p[0])];
        if (cached < 0) {
          // This bin cannot be empty, since the first pass counted this very pixel in it. All
          // pixels of a bin share the index found for its mean.
          const Bin& b = hist[BinOf(p[2], p[1], p[0])];
          const double m[3] = {b.Mean(0), b.Mean(1), b.Mean(2)};
          cached =
              static_cast<int16_t>(Nearest(m, q.Palette, anyTransparent ? q.Palette.size() - 1 : q.Palette.size()));
        }
        out[x] = static_cast<uint8_t>(cached);
      }
    }
  }
  return q;
}

}  // namespace vellumark::codecs
