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
    case PixelFormat24bppRGB: return TYPE_BGR_8;
    case PixelFormat32bppRGB: return TYPE_BGRA_8;  // the fourth byte is padding, copied
    case PixelFormat32bppARGB: return TYPE_BGRA_8;
    case PixelFormat48bppRGB: return TYPE_BGR_16;
    case PixelFormat64bppARGB: return TYPE_BGRA_16;
    default: return 0;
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

}  // namespace

bool ConvertToSrgb(Bitmap& image) {
  const PropertyItem* item = image.GetPropertyItem(codecs::PropertyTagICCProfile);
  if (!item || item->Value.size() < 132) return false;
  const std::vector<uint8_t> original = item->Value;
  Profile source(cmsOpenProfileFromMem(original.data(), static_cast<cmsUInt32Number>(original.size())));
  if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData) return false;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;

  const PixelFormat f = image.GetPixelFormat();
  const bool indexed = IsIndexedPixelFormat(f);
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
  const std::vector<uint8_t> srgbBytes = SrgbProfileBytes();
  if (srgbBytes.empty())
    image.RemovePropertyItem(codecs::PropertyTagICCProfile);
  else
    image.SetPropertyItem(codecs::ByteItem(codecs::PropertyTagICCProfile, srgbBytes));
  return true;
}

}  // namespace vellumark
