// Colour management on Little CMS 2: the colours of an image with an
// embedded ICC profile converted to sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Converts the pixels (or palette) of `image` from the profile in its ICC
// item (0x8773) to sRGB with the perceptual intent, and makes the item an
// sRGB profile, so that the image saved again is tagged as what it now
// holds (the original profile would mislabel the converted pixels).
// RGB profiles apply to RGB(A) images of 8 or 16 bits per channel and to
// palettes; grey profiles to grey palettes and to grey RGB(A) images (16-bit
// grey files decode as 48bppRGB). Alpha is kept; premultiplied images are
// converted unpremultiplied. Images without a profile, with an sRGB profile
// made here, with a CMYK profile (decoders convert those, see
// CmykToSrgb) or with one Little CMS cannot read are left as they are.
// Answers whether the pixels were converted.
bool ConvertToSrgb(Bitmap& image);

// Tags `image` as holding sRGB colours (the ICC item becomes the sRGB
// profile ConvertToSrgb recognises and leaves alone).
void MarkAsSrgb(Bitmap& image);

// CMYK samples through a CMYK profile to 8-bit sRGB (B, G, R), for decoders
// of CMYK files: once they made RGB of the samples the ink is gone.
class CmykToSrgb {
 public:
  // `inverted`: 0 means full ink (Adobe JPEGs); `sixteenBit`: 16-bit
  // samples in host order. Valid() is false unless `profile` is a CMYK
  // profile Little CMS reads.
  CmykToSrgb(const std::vector<uint8_t>& profile, bool inverted, bool sixteenBit);
  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb&) = delete;
  CmykToSrgb& operator=(const CmykToSrgb&) = delete;

  bool Valid() const { return transform_ != nullptr; }
  // `pixels` CMYK pixels (4 samples each) at `cmyk` to B, G, R bytes at `bgr`.
  void Convert(const void* cmyk, uint8_t* bgr, size_t pixels) const;

 private:
  void* transform_ = nullptr;
};

}  // namespace vellumark
