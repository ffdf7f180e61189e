// Area reads and high-quality scaling of bitmaps, on stb_image_resize
// (Catmull-Rom or tent filter, edge clamp, alpha-weighted).
#include "platform/imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/pixel_rows.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBIR_ASSERT(x) ((void)0)
#include <stb_image_resize.h>

namespace vellumark {

namespace {

bool IsBgraOut(PixelFormat f) { return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB; }

bool Inside(const Bitmap& image, const Rect& r) {
  return r.Width > 0 && r.Height > 0 && r.X >= 0 && r.Y >= 0 && r.X <= image.GetWidth() - r.Width &&
         r.Y <= image.GetHeight() - r.Height;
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

  const int channels = inFormat == PixelFormat24bppRGB ? 3 : 4;
  const int alpha =
      inFormat == PixelFormat32bppARGB || inFormat == PixelFormat32bppPARGB ? 3 : STBIR_ALPHA_CHANNEL_NONE;
  const int flags = inFormat == PixelFormat32bppPARGB ? STBIR_FLAG_ALPHA_PREMULTIPLIED : 0;
  const stbir_filter kernel = filter == ResampleFilter::CatmullRom ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_TRIANGLE;
  std::vector<uint8_t> rgb;
  uint8_t* output = out;
  int32_t outStride = stride;
  if (channels == 3) {
    outStride = outWidth * 3;
    rgb.resize(static_cast<size_t>(outStride) * outHeight);
    output = rgb.data();
  }
  const float s0 = (px0 - area.X) / area.Width, t0 = (py0 - area.Y) / area.Height;
  const float s1 = (px1 - area.X) / area.Width, t1 = (py1 - area.Y) / area.Height;
  if (!stbir_resize_region(input, area.Width, area.Height, inStride, output, outWidth, outHeight, outStride,
                           STBIR_TYPE_UINT8, channels, alpha, flags, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, kernel, kernel,
                           STBIR_COLORSPACE_LINEAR, nullptr, s0, t0, s1, t1))
    return OutOfMemory;

  // Bring the filtered rows into the requested format.
  const ColorPalette none;
  for (int y = 0; y < outHeight; ++y) {
    uint8_t* row = out + static_cast<int64_t>(y) * stride;
    if (channels == 3) {
      ConvertRow(PixelFormat24bppRGB, rgb.data() + static_cast<size_t>(y) * outStride, outFormat, row, outWidth, none);
    } else if (inFormat == PixelFormat32bppRGB) {
      for (int x = 0; x < outWidth; ++x) row[4 * x + 3] = 255;
    } else if (inFormat != outFormat) {
      if (inFormat == PixelFormat32bppPARGB) ClampPremultiplied(row, outWidth);
      ConvertRow(inFormat, row, outFormat, row, outWidth, none);
    } else if (outFormat == PixelFormat32bppPARGB) {
      ClampPremultiplied(row, outWidth);
    }
  }
  return Ok;
}

}  // namespace vellumark
