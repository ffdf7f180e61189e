// Embedded ICC profiles to sRGB through Little CMS.
#include "platform/codecs/color_management.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

#include "platform/codecs/codec_support.h"

namespace vellumark {
namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// Our pixel layouts (B, G, R(, A), host-order 16-bit words) as Little CMS
// formats; 0 for the formats converted another way or not at all.
// Premultiplied rows are converted straight (see StraightRows): Little CMS
// 2.14's own premultiplied formats give wrong colours in optimised
// transforms.
cmsUInt32Number LcmsFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat24bppRGB:
      return TYPE_BGR_8;
    case PixelFormat32bppRGB:
      return TYPE_BGRA_8;  // the fourth byte is padding, copied
    case PixelFormat32bppARGB:
      return TYPE_BGRA_8;
    case PixelFormat32bppPARGB:
      return TYPE_BGRA_8;
    case PixelFormat48bppRGB:
      return TYPE_BGR_16;
    case PixelFormat64bppARGB:
      return TYPE_BGRA_16;
    case PixelFormat64bppPARGB:
      return TYPE_BGRA_16;
    default:
      return 0;
  }
}

// The sRGB profile written into converted images, made once: Little CMS
// stamps the time into every profile it makes.
const std::vector<uint8_t>& SrgbProfileBytes() {
  static const std::vector<uint8_t> bytes = [] {
    Profile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0) return std::vector<uint8_t>{};
    std::vector<uint8_t> out(size);
    if (!cmsSaveProfileToMem(srgb.get(), out.data(), &size)) return std::vector<uint8_t>{};
    return out;
  }();
  return bytes;
}

// Whether `profile` is the one MarkAsSrgb writes, made by this or another
// run (the header's date, bytes 24..35, and its ID, 84..99, may differ).
bool IsOurSrgb(const std::vector<uint8_t>& profile) {
  const std::vector<uint8_t>& ours = SrgbProfileBytes();
  if (ours.empty() || profile.size() != ours.size() || ours.size() < 128) return false;
  const auto same = [&](size_t from, size_t to) {
    return std::equal(profile.begin() + from, profile.begin() + to, ours.begin() + from);
  };
  return same(0, 24) && same(36, 84) && same(100, ours.size());
}

Transform MakeTransform(cmsHPROFILE from, cmsUInt32Number inFormat, cmsHPROFILE to, cmsUInt32Number outFormat) {
  const cmsUInt32Number flags = T_EXTRA(inFormat) && T_EXTRA(outFormat) ? cmsFLAGS_COPY_ALPHA : 0;
  return Transform(cmsCreateTransform(from, inFormat, to, outFormat, INTENT_PERCEPTUAL, flags));
}

// Rows of a premultiplied image made straight for the time of a conversion:
// Straighten(y) divides row y's colours by their alpha, Premultiply(y)
// multiplies them again. Both do nothing for other images.
class StraightRows {
 public:
  explicit StraightRows(Bitmap& image)
      : image_(image),
        premultiplied_(image.GetPixelFormat() == PixelFormat32bppPARGB ||
                       image.GetPixelFormat() == PixelFormat64bppPARGB),
        wide_(image.GetPixelFormat() == PixelFormat64bppPARGB) {}

  void Straighten(int y) {
    if (premultiplied_) wide_ ? Each<uint16_t>(y, Divide<uint16_t>) : Each<uint8_t>(y, Divide<uint8_t>);
  }
  void Premultiply(int y) {
    if (premultiplied_) wide_ ? Each<uint16_t>(y, Multiply<uint16_t>) : Each<uint8_t>(y, Multiply<uint8_t>);
  }

 private:
  template <typename T>
  static constexpr uint64_t kMax = T(~T(0));
  template <typename T>
  static T Divide(uint64_t c, uint64_t a) {
    return static_cast<T>(a == 0 ? 0 : std::min(kMax<T>, (c * kMax<T> + a / 2) / a));
  }
  template <typename T>
  static T Multiply(uint64_t c, uint64_t a) {
    return static_cast<T>((c * a + kMax<T> / 2) / kMax<T>);
  }
  template <typename T>
  void Each(int y, T (*op)(uint64_t, uint64_t)) {
    auto* px = reinterpret_cast<T*>(image_.Row(y));
    for (int x = 0; x < image_.GetWidth(); ++x, px += 4)
      for (int c = 0; c < 3; ++c) px[c] = op(px[c], px[3]);
  }

  Bitmap& image_;
  const bool premultiplied_, wide_;
};

// A grey profile on an indexed image (grey JPEGs and PNGs): each palette
// entry's level through the profile to sRGB colours, alpha kept.
bool ConvertGreyPalette(cmsHPROFILE grey, cmsHPROFILE srgb, Bitmap& image) {
  Transform transform = MakeTransform(grey, TYPE_GRAY_8, srgb, TYPE_BGR_8);
  if (!transform) return false;
  ColorPalette palette;
  image.GetPalette(palette);
  for (ARGB& entry : palette.Entries) {
    const auto level = static_cast<uint8_t>(entry >> 8);  // green
    uint8_t bgr[3];
    cmsDoTransform(transform.get(), &level, bgr, 1);
    entry = (entry & 0xFF000000u) | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
  }
  palette.Flags &= ~PaletteFlagsGrayScale;
  image.SetPalette(palette);
  return true;
}

// Whether every pixel of an RGB(A) image of `channels` samples of
// `sampleBytes` has equal red, green and blue.
bool HoldsOnlyGrey(const Bitmap& image, int channels, int sampleBytes) {
  const size_t pixel = static_cast<size_t>(channels * sampleBytes);
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* p = image.Row(y);
    for (int x = 0; x < image.GetWidth(); ++x, p += pixel)
      if (std::memcmp(p, p + sampleBytes, sampleBytes) != 0 || std::memcmp(p, p + 2 * sampleBytes, sampleBytes) != 0)
        return false;
  }
  return true;
}

// A grey profile on a grey RGB(A) image (16-bit grey files, grey with
// alpha): each pixel's level (and alpha) through the profile, row by row.
bool ConvertGreyPixels(cmsHPROFILE grey, cmsHPROFILE srgb, Bitmap& image) {
  const cmsUInt32Number layout = LcmsFormat(image.GetPixelFormat());
  if (layout == 0) return false;
  const int channels = static_cast<int>(T_CHANNELS(layout) + T_EXTRA(layout));
  const int sampleBytes = static_cast<int>(T_BYTES(layout));
  const bool alpha = T_EXTRA(layout) != 0 && IsAlphaPixelFormat(image.GetPixelFormat());
  if (!HoldsOnlyGrey(image, channels, sampleBytes)) return false;
  // The grey samples gathered from a row: level, or level and alpha.
  const cmsUInt32Number in = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(sampleBytes) | EXTRA_SH(alpha ? 1 : 0);
  Transform transform = MakeTransform(grey, in, srgb, alpha ? layout : layout & ~EXTRA_SH(7));
  if (!transform) return false;
  const int gathered = alpha ? 2 : 1;
  std::vector<uint8_t> levels(static_cast<size_t>(image.GetWidth()) * gathered * sampleBytes);
  std::vector<uint8_t> bgr(static_cast<size_t>(image.GetWidth()) * 3 * sampleBytes);
  StraightRows straight(image);
  for (int y = 0; y < image.GetHeight(); ++y) {
    straight.Straighten(y);
    uint8_t* row = image.Row(y);
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * channels * sampleBytes;
      uint8_t* g = levels.data() + static_cast<size_t>(x) * gathered * sampleBytes;
      std::memcpy(g, p + sampleBytes, sampleBytes);  // green
      if (alpha) std::memcpy(g + sampleBytes, p + 3 * sampleBytes, sampleBytes);
    }
    if (alpha || channels == 3) {
      cmsDoTransform(transform.get(), levels.data(), row, static_cast<cmsUInt32Number>(image.GetWidth()));
      straight.Premultiply(y);
      continue;
    }
    // 32bppRGB: the padding byte stays where it is.
    cmsDoTransform(transform.get(), levels.data(), bgr.data(), static_cast<cmsUInt32Number>(image.GetWidth()));
    for (int x = 0; x < image.GetWidth(); ++x) std::memcpy(row + 4 * x, bgr.data() + 3 * x, 3);
  }
  return true;
}

bool ConvertRgb(cmsHPROFILE rgb, cmsHPROFILE srgb, Bitmap& image) {
  const bool indexed = IsIndexedPixelFormat(image.GetPixelFormat());
  const cmsUInt32Number layout = indexed ? TYPE_BGRA_8 : LcmsFormat(image.GetPixelFormat());
  if (layout == 0) return false;
  Transform transform = MakeTransform(rgb, layout, srgb, layout);
  if (!transform) return false;
  if (indexed) {
    ColorPalette palette;
    image.GetPalette(palette);
    // ARGB entries are B, G, R, A in memory on a little-endian host.
    cmsDoTransform(transform.get(), palette.Entries.data(), palette.Entries.data(),
                   static_cast<cmsUInt32Number>(palette.Entries.size()));
    palette.Flags &= ~PaletteFlagsGrayScale;
    image.SetPalette(palette);
    return true;
  }
  StraightRows straight(image);
  for (int y = 0; y < image.GetHeight(); ++y) {
    straight.Straighten(y);
    cmsDoTransform(transform.get(), image.Row(y), image.Row(y), static_cast<cmsUInt32Number>(image.GetWidth()));
    straight.Premultiply(y);
  }
  return true;
}

}  // namespace

void MarkAsSrgb(Bitmap& image) {
  const std::vector<uint8_t>& srgb = SrgbProfileBytes();
  if (srgb.empty())
    image.RemovePropertyItem(codecs::PropertyTagICCProfile);
  else
    image.SetPropertyItem(codecs::ByteItem(codecs::PropertyTagICCProfile, srgb));
}

bool ConvertToSrgb(Bitmap& image) {
  const PropertyItem* item = image.GetPropertyItem(codecs::PropertyTagICCProfile);
  if (!item || item->Value.size() < 132 || IsOurSrgb(item->Value)) return false;
  const std::vector<uint8_t> original = item->Value;
  Profile source(cmsOpenProfileFromMem(original.data(), static_cast<cmsUInt32Number>(original.size())));
  if (!source) return false;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;

  bool converted = false;
  if (cmsGetColorSpace(source.get()) == cmsSigGrayData)
    converted = IsIndexedPixelFormat(image.GetPixelFormat()) ? ConvertGreyPalette(source.get(), srgb.get(), image)
                                                             : ConvertGreyPixels(source.get(), srgb.get(), image);
  else if (cmsGetColorSpace(source.get()) == cmsSigRgbData)
    converted = ConvertRgb(source.get(), srgb.get(), image);
  if (converted) MarkAsSrgb(image);
  return converted;
}

CmykToSrgb::CmykToSrgb(const std::vector<uint8_t>& profile, bool inverted, bool sixteenBit) {
  if (profile.size() < 132) return;
  Profile cmyk(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return;
  cmsUInt32Number in = sixteenBit ? TYPE_CMYK_16 : TYPE_CMYK_8;
  if (inverted) in |= FLAVOR_SH(1);
  transform_ = MakeTransform(cmyk.get(), in, srgb.get(), TYPE_BGR_8).release();
}

CmykToSrgb::~CmykToSrgb() {
  if (transform_) cmsDeleteTransform(transform_);
}

void CmykToSrgb::Convert(const void* cmyk, uint8_t* bgr, size_t pixels) const {
  cmsDoTransform(transform_, cmyk, bgr, static_cast<cmsUInt32Number>(pixels));
}

}  // namespace vellumark
