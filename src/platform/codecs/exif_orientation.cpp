// EXIF Orientation to a quarter turn and flip.
#include "platform/codecs/exif_orientation.h"

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"

namespace vellumark {

namespace {
constexpr uint32_t kOrientationTag = 0x0112;

// The turn that brings an image stored with orientation 1..8 upright.
// Orientation names where row 0 and column 0 of the stored image lie on the
// scene: 2 mirrored, 3 upside down, 4 mirrored upside down, 5 transposed,
// 6 turned left (turn right to fix), 7 transversed, 8 turned right.
constexpr RotateFlipType kUpright[9] = {RotateNoneFlipNone, RotateNoneFlipNone, RotateNoneFlipX,
                                        Rotate180FlipNone,  Rotate180FlipX,     Rotate90FlipX,
                                        Rotate90FlipNone,   Rotate270FlipX,     Rotate270FlipNone};
}  // namespace

Status ApplyExifOrientation(Bitmap& image) {
  const PropertyItem* item = image.GetPropertyItem(kOrientationTag);
  if (!item) return Ok;
  const double value = codecs::FirstNumber(*item);
  if (!(value >= 2 && value <= 8)) return Ok;
  const Status turned = image.RotateFlip(kUpright[static_cast<int>(value)]);
  if (turned != Ok) return turned;
  return image.SetPropertyItem(codecs::ShortItem(kOrientationTag, {1}));
}

}  // namespace vellumark
