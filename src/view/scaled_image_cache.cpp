// The scaled-image layer: made with the same filter a direct draw uses, and
// keyed by the image's edit generation so that edits in place are seen
// without reading the pixels at every paint.
#include "view/scaled_image_cache.h"

#include "platform/drawing/graphics.h"

namespace vellumark {

bool ScaledImageCache::Fits(int width, int height) {
  return width > 0 && height > 0 && int64_t{width} * height <= kMaxLayerPixels;
}

const Bitmap* ScaledImageCache::Scaled(const Bitmap& image, int width, int height) {
  if (!Fits(width, height) || !image.IsValid()) return nullptr;
  const uint64_t generation = image.Generation();
  if (layer_ && generation == sourceGeneration_ && width == width_ && height == height_) return layer_.get();

  auto layer = Bitmap::Create(width, height, PixelFormat32bppPARGB);
  if (!layer->IsValid()) {
    Clear();
    return nullptr;
  }
  {
    auto g = Graphics::FromImage(*layer);
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    const RectF dest{0, 0, float(width), float(height)};
    const RectF source{0, 0, float(image.GetWidth()), float(image.GetHeight())};
    if (g->DrawImage(image, dest, source) != Ok || g->Flush() != Ok) {
      Clear();
      return nullptr;
    }
  }
  layer_ = std::move(layer);
  sourceGeneration_ = generation;
  width_ = width, height_ = height;
  ++layersMade_;
  return layer_.get();
}

void ScaledImageCache::Clear() {
  layer_.reset();
  sourceGeneration_ = 0;
  width_ = height_ = 0;
}

}  // namespace vellumark
