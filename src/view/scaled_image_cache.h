// The image scaled to its display size, kept between paints. Panning and
// repainting an unchanged view then only composites the kept layer instead
// of filtering the whole image again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class ScaledImageCache {
 public:
  // Largest layer kept, in pixels (64 MB at 4 bytes a pixel). Larger display
  // sizes are drawn straight from the image at every paint.
  static constexpr int64_t kMaxLayerPixels = int64_t{16} << 20;

  // True when a width x height layer fits the budget.
  static bool Fits(int width, int height);

  // `image` scaled with the high-quality bicubic filter to width x height
  // (32bppPARGB, transparent where the image is). Made again only when the
  // image's edit generation or the size changed since the last call. Null when the
  // layer cannot be made.
  const Bitmap* Scaled(const Bitmap& image, int width, int height);

  // Reductions beyond twice this factor are split: a mean of blocks of
  // BoxFactor pixels, then the cubic filter over at most this factor. (The
  // separable filter's cost hardly grows with the reduction; below about
  // 32x the blocks cost more than they save.)
  static constexpr double kCubicReduction = 16;
  // The block size along one side for a layer of `layerSize` pixels; 1 when
  // the filter alone does the reduction.
  static int BoxFactor(int imageSize, int layerSize);
  // The image averaged by blocks for a width x height layer; null when no
  // blocks are needed or the format has no block reduction.
  static std::unique_ptr<Bitmap> PreReduced(const Bitmap& image, int width, int height);

  // Drops the layer (the control lost its image or window).
  void Clear();

  // How many layers were made so far (for tests and benchmarks).
  uint64_t LayersMade() const { return layersMade_; }

 private:
  std::unique_ptr<Bitmap> layer_;
  uint64_t sourceGeneration_ = 0;  // Bitmap::Generation of the source
  int width_ = 0, height_ = 0;
  uint64_t layersMade_ = 0;
};

}  // namespace vellumark
