// The fitted view's look: the layer the viewer paints (large reductions
// averaged by blocks first) beside the cubic filter alone over the whole
// image, written as two PNG files, with their difference and the median
// time of making each.
//
//   build/bench/fit_look IMAGE WIDTHxHEIGHT OUT_PREFIX [THREADS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codecs/codec_registry.h"
#include "platform/drawing/graphics.h"
#include "platform/threads/parallel_rows.h"
#include "view/scaled_image_cache.h"

using namespace vellumark;

namespace {
// The cubic filter alone: what the layer was before block reduction.
std::unique_ptr<Bitmap> CubicOnly(const Bitmap& image, int w, int h) {
  auto layer = Bitmap::Create(w, h, PixelFormat32bppPARGB);
  auto g = Graphics::FromImage(*layer);
  g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
  g->DrawImage(image, RectF{0, 0, float(w), float(h)}, RectF{0, 0, float(image.GetWidth()), float(image.GetHeight())});
  g->Flush();
  return layer;
}

template <class F>
double Milliseconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  int w = 0, h = 0;
  if ((argc != 4 && argc != 5) || std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
    std::fprintf(stderr, "usage: fit_look IMAGE WIDTHxHEIGHT OUT_PREFIX [THREADS]\n");
    return 2;
  }
  const ThreadBudgetScope threads(argc == 5 ? std::clamp(std::atoi(argv[4]), 1, kMaxThreads) : 1);
  const auto image = LoadBitmapFromFile(argv[1]);
  if (!image->IsValid()) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  // Medians of five makings of each.
  std::unique_ptr<Bitmap> cubic;
  const Bitmap* layer = nullptr;
  std::vector<double> cubicRuns, layerRuns;
  ScaledImageCache cache;
  for (int run = 0; run < 5; ++run) {
    cache.Clear();
    cubicRuns.push_back(Milliseconds([&] { cubic = CubicOnly(*image, w, h); }));
    layerRuns.push_back(Milliseconds([&] { layer = cache.Scaled(*image, w, h); }));
  }
  std::sort(cubicRuns.begin(), cubicRuns.end());
  std::sort(layerRuns.begin(), layerRuns.end());
  const double cubicMs = cubicRuns[2], layerMs = layerRuns[2];
  if (!layer || !cubic->IsValid()) return 1;
  double sum = 0, squares = 0;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < 4 * w; ++i) {
      const int d = std::abs(int(layer->Row(y)[i]) - int(cubic->Row(y)[i]));
      sum += d, squares += double(d) * d, worst = std::max(worst, d);
    }
  const double samples = 4.0 * w * h;
  const double psnr = squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (squares / samples));
  const Guid png = FindEncoderClsid("image/png");
  const std::string prefix = argv[3];
  SaveImageToFile(*cubic, prefix + "-cubic.png", png, nullptr);
  SaveImageToFile(*layer, prefix + "-layer.png", png, nullptr);
  std::printf("blocks %dx%d; cubic alone %.1f ms, layer %.1f ms; difference: mean %.3f, max %d, PSNR %.1f dB\n",
              ScaledImageCache::BoxFactor(image->GetWidth(), w), ScaledImageCache::BoxFactor(image->GetHeight(), h),
              cubicMs, layerMs, sum / samples, worst, psnr);
  return 0;
}
