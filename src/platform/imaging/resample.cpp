// Area reads and high-quality scaling of bitmaps: the separable filter
// (Catmull-Rom or tent, edge clamp, alpha-weighted) run over bands of
// output rows on the call's threads.
#include "platform/imaging/resample.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/pixel_rows.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {

bool IsBgraOut(PixelFormat f) { return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB; }

bool Inside(const Bitmap& image, const Rect& r) {
  return r.Width > 0 && r.Height > 0 && r.X >= 0 && r.Y >= 0 && r.X <= image.GetWidth() - r.Width &&
         r.Y <= image.GetHeight() - r.Height;
}

std::atomic<bool>& OpaqueRowsShortcut() {
  static std::atomic<bool> on{true};
  return on;
}

// Alpha 255 for every pixel of a row (one 32-bit OR each, which the
// compiler vectorises). 24-bit input needs none: its expanded alpha of 255
// filters to exactly 255, as the weights of every output add up to one.
void SetOpaque(uint8_t* row, int width) {
  static_assert(std::endian::native == std::endian::little);
  for (int x = 0; x < width; ++x, row += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, row, sizeof pixel);
    pixel |= 0xff000000u;
    std::memcpy(row, &pixel, sizeof pixel);
  }
}

// Premultiplied colour never exceeds alpha; filter overshoot is cut back.
void ClampPremultiplied(uint8_t* row, int width) {
  for (int x = 0; x < width; ++x, row += 4)
    for (int c = 0; c < 3; ++c)
      if (row[c] > row[3]) row[c] = row[3];
}

}  // namespace

Status ReadArea(const Bitmap& image, const Rect& area, PixelFormat outFormat, uint8_t* out, int32_t stride,
                const ImageAttributes* attributes) {
  if (!image.IsValid()) return InvalidParameter;
  if (!IsBgraOut(outFormat) || out == nullptr || !Inside(image, area)) return InvalidParameter;
  ColorPalette palette;
  image.GetPalette(palette);
  const PixelFormat format = image.GetPixelFormat();
  const int bpp = GetPixelFormatSize(format);
  const bool adjust = attributes != nullptr && !attributes->IsIdentity();
  const PixelFormat readFormat = adjust ? PixelFormat32bppARGB : outFormat;
  std::vector<uint8_t> aligned;
  const bool unaligned = bpp < 8 && (static_cast<int64_t>(area.X) * bpp) % 8 != 0;
  if (unaligned) aligned.resize(DefaultStride(area.Width, format));
  for (int y = 0; y < area.Height; ++y) {
    const uint8_t* src = image.Row(area.Y + y);
    uint8_t* dst = out + static_cast<int64_t>(y) * stride;
    if (unaligned) {
      CopyPixels(src, area.X, aligned.data(), 0, area.Width, bpp);
      src = aligned.data();
    } else {
      src += static_cast<size_t>(area.X) * bpp / 8;
    }
    ConvertRow(format, src, readFormat, dst, area.Width, palette);
    if (adjust) {
      attributes->ApplyToRow(dst, area.Width);
      if (outFormat != readFormat) ConvertRow(readFormat, dst, outFormat, dst, area.Width, palette);
    }
  }
  return Ok;
}

namespace {
// Largest 32-bit copy made of the area a scaled part reads.
constexpr int64_t kMaxCopyBytes = int64_t{128} << 20;

// The whole pixels a fractional area touches.
Rect Cover(const RectF& r) {
  const int x0 = static_cast<int>(std::floor(r.X + 1e-4)), y0 = static_cast<int>(std::floor(r.Y + 1e-4));
  const int x1 = static_cast<int>(std::ceil(r.X + r.Width - 1e-4));
  const int y1 = static_cast<int>(std::ceil(r.Y + r.Height - 1e-4));
  return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

namespace {
// One scaling: input rows of 24bppRGB, 32bppRGB, 32bppARGB or 32bppPARGB,
// the taps of both axes, and where the output rows go.
struct Scaling {
  const uint8_t* input;
  int32_t inStride;
  int inWidth;
  PixelFormat inFormat;
  AxisTaps xs, ys;
  PixelFormat outFormat;
  uint8_t* out;
  int32_t outStride;
};

// Whether every pixel of a BGRA row has alpha 255 (two pixels a word).
bool OpaqueRow(const uint8_t* bgra, int width) {
  uint64_t all = ~uint64_t{0};
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    uint64_t two;
    std::memcpy(&two, bgra + 4 * x, sizeof two);
    all &= two;
  }
  if (x < width) all &= uint64_t{bgra[4 * x + 3]} << 24 | 0xffffffff00ffffffu;
  return (all | 0x00ffffff00ffffffu) == ~uint64_t{0};
}

bool ShortcutsOpaqueRows() { return OpaqueRowsShortcut().load(std::memory_order_relaxed); }

// Straight colour is weighted by its alpha: premultiplied to 7 more bits.
void Premultiply(const uint8_t* src, int width, int16_t* wide) {
  for (int x = 0; x < width; ++x, src += 4, wide += 4) {
    const int a = src[3];
    for (int c = 0; c < 3; ++c) wide[c] = static_cast<int16_t>((src[c] * a * 128 + 127) / 255);
    wide[3] = static_cast<int16_t>(a * 128);
  }
}

// Where nothing in the filter's reach has any alpha, the colour the
// transparent pixels hold, filtered unweighted (kept for a later alpha).
void PlainColour(const Scaling& s, int x, int y, uint8_t* pixel) {
  const int16_t* wx = s.xs.weights.data() + static_cast<size_t>(x) * s.xs.taps;
  const int16_t* wy = s.ys.weights.data() + static_cast<size_t>(y) * s.ys.taps;
  int64_t acc[3] = {0, 0, 0};
  for (int ty = 0; ty < s.ys.taps; ++ty) {
    const uint8_t* src = s.input + static_cast<int64_t>(s.ys.first[y] + ty) * s.inStride + 4 * s.xs.first[x];
    int64_t row[3] = {0, 0, 0};
    for (int tx = 0; tx < s.xs.taps; ++tx)
      for (int c = 0; c < 3; ++c) row[c] += int64_t{wx[tx]} * src[4 * tx + c];
    for (int c = 0; c < 3; ++c) acc[c] += row[c] * wy[ty];
  }
  constexpr int shift = 2 * AxisTaps::kWeightBits;
  for (int c = 0; c < 3; ++c)
    pixel[c] = static_cast<uint8_t>(std::clamp<int64_t>((acc[c] + (int64_t{1} << (shift - 1))) >> shift, 0, 255));
}

// Straight pixels from the sums of premultiplied ones: colour over alpha.
void StraightFromSums(const Scaling& s, int y, const int32_t* sums, uint8_t* dst, Lanes lanes) {
  const int width = static_cast<int>(s.xs.first.size());
  StraightColours(sums, width, dst, lanes);
  for (int x = 0; x < width; ++x)
    if (sums[4 * x + 3] == 0) PlainColour(s, x, y, dst + 4 * x);
}

// Largest ring of filtered rows a band keeps; beyond it (reductions of
// thousands of rows to a few) each output row sums its input rows one by
// one instead, to the same integers.
constexpr size_t kMaxRingBytes = size_t{4} << 20;

// Output rows [y0, y1): each band keeps a ring of the filtered input rows
// it needs, so every input row is filtered along x once per band.
void ScaleRows(const Scaling& s, int y0, int y1) {
  const int outWidth = static_cast<int>(s.xs.first.size());
  const int taps = s.ys.taps;
  const size_t samples = static_cast<size_t>(outWidth) * 4;
  const bool streamed = samples * taps * sizeof(int16_t) > kMaxRingBytes;
  const int ring = streamed ? 1 : taps;
  const bool straight = s.inFormat == PixelFormat32bppARGB;
  const bool opaque = s.inFormat == PixelFormat24bppRGB || s.inFormat == PixelFormat32bppRGB;
  const bool straightOut = straight && s.outFormat == PixelFormat32bppARGB;
  const Lanes lanes = ScalingLanes();
  std::vector<int16_t> filtered(samples * ring);
  std::vector<int> held(ring, -1);  // the input row in each ring slot
  std::vector<uint8_t> bgrx(s.inFormat == PixelFormat24bppRGB ? static_cast<size_t>(s.inWidth) * 4 : 0);
  std::vector<int16_t> wide(straight ? static_cast<size_t>(s.inWidth) * 4 : 0);
  std::vector<int32_t> sums(straightOut || streamed ? samples : 0);
  std::vector<const int16_t*> rows(taps);
  const ColorPalette none;
  // Opaque rows of straight alpha are filtered as bytes: colour premultiplied
  // by 255 is colour * 128 in the wide samples, and the horizontal pass
  // rounds c * 128 at 7 more bits to what it rounds c to. So are output rows
  // whose input rows are all opaque: their alpha sums are exactly 255, and
  // colour over that alpha rounds as the bytes' vertical pass does.
  const bool shortcut = straight && ShortcutsOpaqueRows();
  std::vector<char> opaqueSlot(ring, 0);
  bool opaqueInput = false;  // of the row filter() last did
  // Input row r filtered along x into `row`.
  auto filter = [&](int r, int16_t* row) {
    const uint8_t* src = s.input + static_cast<int64_t>(r) * s.inStride;
    opaqueInput = shortcut && OpaqueRow(src, s.inWidth);
    if (straight && !opaqueInput) {
      Premultiply(src, s.inWidth, wide.data());
      FilterRow(wide.data(), s.xs, row, lanes);
    } else if (s.inFormat == PixelFormat24bppRGB) {
      ExpandBgr(src, s.inWidth, bgrx.data());
      FilterRow(bgrx.data(), s.xs, row, lanes);
    } else {
      FilterRow(src, s.xs, row, lanes);
    }
  };
  for (int y = y0; y < y1; ++y) {
    const int first = s.ys.first[y];
    const int16_t* weights = s.ys.weights.data() + static_cast<size_t>(y) * taps;
    uint8_t* dst = s.out + static_cast<int64_t>(y) * s.outStride;
    if (streamed) {
      std::fill(sums.begin(), sums.end(), 0);
      for (int t = 0; t < taps; ++t) {
        if (weights[t] == 0) continue;
        filter(first + t, filtered.data());
        const int32_t w = weights[t];
        for (size_t i = 0; i < samples; ++i) sums[i] += w * filtered[i];
      }
    } else {
      bool allOpaque = shortcut;
      for (int t = 0; t < taps; ++t) {
        const int r = first + t, slot = r % ring;
        int16_t* row = filtered.data() + samples * slot;
        if (held[slot] != r) {
          filter(r, row);
          held[slot] = r;
          opaqueSlot[slot] = opaqueInput;
        }
        rows[t] = row;
        allOpaque = allOpaque && opaqueSlot[slot];
      }
      if (straightOut && allOpaque) {
        FilterColumns(rows.data(), weights, taps, static_cast<int>(samples), dst, lanes);
        continue;
      }
      if (straightOut) SumColumns(rows.data(), weights, taps, static_cast<int>(samples), sums.data(), lanes);
    }
    if (straightOut) {
      StraightFromSums(s, y, sums.data(), dst, lanes);
      continue;
    }
    if (streamed) {
      RoundSums(sums.data(), static_cast<int>(samples), dst);
    } else {
      FilterColumns(rows.data(), weights, taps, static_cast<int>(samples), dst, lanes);
    }
    if (s.inFormat == PixelFormat32bppRGB) {
      SetOpaque(dst, outWidth);  // the unused fourth byte was filtered as it was
    } else if (!opaque) {
      ClampPremultiplied(dst, outWidth);  // filter overshoot
      if (s.outFormat == PixelFormat32bppARGB) ConvertRow(PixelFormat32bppPARGB, dst, s.outFormat, dst, outWidth, none);
    }
  }
}

Status Scale(const Scaling& s) {
  const int outHeight = static_cast<int>(s.ys.first.size());
  // Threads only for work worth starting them: about a megapixel-tap each.
  const int64_t work = static_cast<int64_t>(s.xs.first.size()) * (s.xs.taps + s.ys.taps) * outHeight;
  const ThreadBudgetScope threads(static_cast<int>(std::clamp<int64_t>(work >> 20, 1, ThreadBudget())));
  try {
    ParallelRows(outHeight, [&](int begin, int end) { ScaleRows(s, begin, end); });
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}
}  // namespace

Status ResampleArea(const Bitmap& image, const RectF& source, const RectF& part, int outWidth, int outHeight,
                    PixelFormat outFormat, uint8_t* out, int32_t stride, const ImageAttributes* attributes,
                    ResampleFilter filter) {
  if (!image.IsValid()) return InvalidParameter;
  if (!IsBgraOut(outFormat) || out == nullptr || outWidth <= 0 || outHeight <= 0 || !(part.Width > 0) ||
      !(part.Height > 0) || !(source.Width > 0) || !(source.Height > 0))
    return InvalidParameter;
  const Rect whole = Cover(source);
  if (!Inside(image, whole)) return InvalidParameter;
  const bool integral = part.X == std::floor(part.X) && part.Y == std::floor(part.Y) &&
                        part.Width == std::floor(part.Width) && part.Height == std::floor(part.Height);
  if (integral && outWidth == part.Width && outHeight == part.Height) {
    const Rect r{static_cast<int>(part.X), static_cast<int>(part.Y), outWidth, outHeight};
    if (Inside(image, r)) return ReadArea(image, r, outFormat, out, stride, attributes);
  }
  // Read the part and the filter's reach around it (two taps of the cubic,
  // widened when shrinking), but nothing beyond the source area.
  const int marginX = static_cast<int>(std::ceil(2.0 * std::max(1.0, double(part.Width) / outWidth))) + 1;
  const int marginY = static_cast<int>(std::ceil(2.0 * std::max(1.0, double(part.Height) / outHeight))) + 1;
  const Rect near = Cover(part);
  const int ax0 = std::max(whole.X, near.X - marginX), ay0 = std::max(whole.Y, near.Y - marginY);
  const int ax1 = std::min(whole.X + whole.Width, near.X + near.Width + marginX);
  const int ay1 = std::min(whole.Y + whole.Height, near.Y + near.Height + marginY);
  if (ax0 >= ax1 || ay0 >= ay1) return InvalidParameter;
  const Rect area{ax0, ay0, ax1 - ax0, ay1 - ay0};
  // The part, kept inside the area read.
  const float px0 = std::clamp<float>(part.X, area.X, area.X + area.Width);
  const float py0 = std::clamp<float>(part.Y, area.Y, area.Y + area.Height);
  const float px1 = std::clamp<float>(part.X + part.Width, px0, area.X + area.Width);
  const float py1 = std::clamp<float>(part.Y + part.Height, py0, area.Y + area.Height);
  if (px1 <= px0 || py1 <= py0) return InvalidParameter;

  // The four common formats are filtered straight from the bitmap's rows;
  // everything else (and adjusted pixels) goes through a 32bppARGB copy.
  const PixelFormat format = image.GetPixelFormat();
  const bool adjust = attributes != nullptr && !attributes->IsIdentity();
  const bool direct = !adjust && (format == PixelFormat24bppRGB || format == PixelFormat32bppRGB ||
                                  format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB);
  PixelFormat inFormat = direct ? format : PixelFormat32bppARGB;
  if (!direct && int64_t{area.Width} * 4 * area.Height > kMaxCopyBytes && outHeight > 1) {
    // No 32-bit copy of a huge area (4 GB for an 8-bit image of 32000 x
    // 32000 fitted to a window): the output is made in bands of rows, each
    // reading only its rows and the filter's reach around them.
    const double inPerOut = double(part.Height) / outHeight;
    const double rowsAtOnce = double(kMaxCopyBytes) / (4.0 * area.Width) - 2.0 * marginY;
    const int band = static_cast<int>(std::clamp(rowsAtOnce / inPerOut, 1.0, double(outHeight - 1)));
    for (int y = 0; y < outHeight; y += band) {
      const int rows = std::min(band, outHeight - y);
      const RectF strip{part.X, static_cast<float>(part.Y + y * inPerOut), part.Width,
                        static_cast<float>(rows * inPerOut)};
      const Status s = ResampleArea(image, source, strip, outWidth, rows, outFormat,
                                    out + static_cast<int64_t>(y) * stride, stride, attributes, filter);
      if (s != Ok) return s;
    }
    return Ok;
  }
  std::vector<uint8_t> copy;
  const uint8_t* input = nullptr;
  int32_t inStride = 0;
  if (direct) {
    inStride = image.Stride();
    input = image.Row(area.Y) + static_cast<size_t>(area.X) * GetPixelFormatSize(format) / 8;
  } else {
    inStride = area.Width * 4;
    try {
      copy.resize(static_cast<size_t>(inStride) * area.Height);
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    }
    const Status s = ReadArea(image, area, PixelFormat32bppARGB, copy.data(), inStride, attributes);
    if (s != Ok) return s;
    input = copy.data();
  }

  const Scaling scaling{input,
                        inStride,
                        area.Width,
                        inFormat,
                        MakeAxisTaps(filter, area.Width, px0 - area.X, px1 - px0, outWidth),
                        MakeAxisTaps(filter, area.Height, py0 - area.Y, py1 - py0, outHeight),
                        outFormat,
                        out,
                        stride};
  return Scale(scaling);
}

void SetOpaqueRowsShortcut(bool on) { OpaqueRowsShortcut().store(on); }

}  // namespace vellumark
