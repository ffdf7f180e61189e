// The scaled-image layer: made with the same filter a direct draw uses, and
// keyed by the image's edit generation so that edits in place are seen
// without reading the pixels at every paint.
#include "view/scaled_image_cache.h"

#include <algorithm>

#include "platform/drawing/graphics.h"

namespace vellumark {

int ScaledImageCache::BoxFactor(int imageSize, int layerSize) {
  const double blocks = double(imageSize) / layerSize / kCubicReduction;
  return static_cast<int>(std::clamp(blocks, 1.0, double(Bitmap::kMaxBoxFactor)));
}

std::unique_ptr<Bitmap> ScaledImageCache::PreReduced(const Bitmap& image, int width, int height) {
  const int kx = BoxFactor(image.GetWidth(), width), ky = BoxFactor(image.GetHeight(), height);
  if (kx == 1 && ky == 1) return nullptr;
  auto reduced = image.ReducedByBoxes(kx, ky);
  return reduced->IsValid() ? std::move(reduced) : nullptr;  // other formats: the filter alone
}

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
  // A large reduction averages blocks of pixels first, so that the cubic
  // filter reads a few pixels per layer pixel instead of dozens.
  const Bitmap* from = &image;
  RectF source{0, 0, float(image.GetWidth()), float(image.GetHeight())};
  const std::unique_ptr<Bitmap> reduced = PreReduced(image, width, height);
  if (reduced) {
    from = reduced.get();
    // In block units: a partial block at the edge covers only its share.
    source.Width /= float(BoxFactor(image.GetWidth(), width));
    source.Height /= float(BoxFactor(image.GetHeight(), height));
  }
  {
    auto g = Graphics::FromImage(*layer);
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    const RectF dest{0, 0, float(width), float(height)};
    if (g->DrawImage(*from, dest, source) != Ok || g->Flush() != Ok) {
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
