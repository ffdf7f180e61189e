// Embedded ICC profiles to sRGB through Little CMS.
#include "platform/codecs/color_management.h"

#include <lcms2.h>

#include <memory>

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

// Our pixel layouts (B, G, R(, A), little-endian 16-bit words) as Little
// CMS formats; 0 for the formats converted another way or not at all.
cmsUInt32Number LcmsFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat24bppRGB:
      return TYPE_BGR_8;
    case PixelFormat32bppRGB:
      return TYPE_BGRA_8;  // the fourth byte is padding, copied
    case PixelFormat32bppARGB:
      return TYPE_BGRA_8;
    case PixelFormat48bppRGB:
      return TYPE_BGR_16;
    case PixelFormat64bppARGB:
      return TYPE_BGRA_16;
    default:
      return 0;
  }
}

std::vector<uint8_t> SrgbProfileBytes() {
  Profile srgb(cmsCreate_sRGBProfile());
  cmsUInt32Number size = 0;
  if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size)) return {};
  return bytes;
}

// The converted image carries an sRGB profile.
bool ReplaceProfile(Bitmap& image) {
  const std::vector<uint8_t> srgb = SrgbProfileBytes();
  if (srgb.empty())
    image.RemovePropertyItem(codecs::PropertyTagICCProfile);
  else
    image.SetPropertyItem(codecs::ByteItem(codecs::PropertyTagICCProfile, srgb));
  return true;
}

// A grey profile on an indexed image (grey JPEGs and PNGs): each palette
// entry's level through the profile to sRGB colours, alpha kept.
bool ConvertGreyPalette(cmsHPROFILE grey, cmsHPROFILE srgb, Bitmap& image) {
  Transform transform(cmsCreateTransform(grey, TYPE_GRAY_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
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

}  // namespace

bool ConvertToSrgb(Bitmap& image) {
  const PropertyItem* item = image.GetPropertyItem(codecs::PropertyTagICCProfile);
  if (!item || item->Value.size() < 132) return false;
  const std::vector<uint8_t> original = item->Value;
  Profile source(cmsOpenProfileFromMem(original.data(), static_cast<cmsUInt32Number>(original.size())));
  if (!source) return false;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;

  const PixelFormat f = image.GetPixelFormat();
  const bool indexed = IsIndexedPixelFormat(f);
  if (cmsGetColorSpace(source.get()) == cmsSigGrayData)
    return indexed && ConvertGreyPalette(source.get(), srgb.get(), image) && ReplaceProfile(image);
  if (cmsGetColorSpace(source.get()) != cmsSigRgbData) return false;
  const cmsUInt32Number layout = indexed ? TYPE_BGRA_8 : LcmsFormat(f);
  if (layout == 0) return false;
  Transform transform(cmsCreateTransform(source.get(), layout, srgb.get(), layout, INTENT_PERCEPTUAL,
                                         T_EXTRA(layout) ? cmsFLAGS_COPY_ALPHA : 0));
  if (!transform) return false;
  if (indexed) {
    ColorPalette palette;
    image.GetPalette(palette);
    // ARGB entries are B, G, R, A in memory on a little-endian host.
    cmsDoTransform(transform.get(), palette.Entries.data(), palette.Entries.data(),
                   static_cast<cmsUInt32Number>(palette.Entries.size()));
    palette.Flags &= ~PaletteFlagsGrayScale;
    image.SetPalette(palette);
  } else {
    for (int y = 0; y < image.GetHeight(); ++y)
      cmsDoTransform(transform.get(), image.Row(y), image.Row(y), static_cast<cmsUInt32Number>(image.GetWidth()));
  }
  return ReplaceProfile(image);
}

}  // namespace vellumark
