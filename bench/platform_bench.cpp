// Throughput of the imaging platform's heavy paths: painting a large image
// scaled into a window, thumbnails, quarter turns, 1:1 redraws through a
// colour matrix and rotated draws.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "platform/drawing/graphics.h"

namespace vellumark {
namespace {

// A 6000 x 4000 image of `format` with a busy pattern.
const Bitmap& LargeImage(PixelFormat format) {
  static std::unique_ptr<Bitmap> images[2];
  auto& image = images[format == PixelFormat24bppRGB ? 0 : 1];
  if (!image) {
    image = Bitmap::Create(6000, 4000, format);
    const int bytes = GetPixelFormatSize(format) / 8;
    for (int y = 0; y < 4000; ++y)
      for (int x = 0; x < 6000 * bytes; ++x) image->Row(y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
  }
  return *image;
}

// The paint of the viewer: the whole image scaled into an 800 x 600 window.
void PaintScaled(benchmark::State& state) {
  const Bitmap& image = LargeImage(static_cast<PixelFormat>(state.range(0)));
  auto window = Bitmap::Create(800, 600, PixelFormat32bppRGB);
  for (auto _ : state) {
    auto g = Graphics::FromImage(*window);
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g->DrawImage(image, RectF{0, 0, 800, 600}, RectF{0, 0, 6000, 4000});
  }
}
BENCHMARK(PaintScaled)->Arg(PixelFormat24bppRGB)->Arg(PixelFormat32bppARGB)->Unit(benchmark::kMillisecond);

void Thumbnail(benchmark::State& state) {
  const Bitmap& image = LargeImage(PixelFormat24bppRGB);
  for (auto _ : state) benchmark::DoNotOptimize(image.GetThumbnailImage(1200, 800));
}
BENCHMARK(Thumbnail)->Unit(benchmark::kMillisecond);

void Rotate90(benchmark::State& state) {
  auto image = LargeImage(PixelFormat24bppRGB).Clone();
  for (auto _ : state) image->RotateFlip(Rotate90FlipNone);
}
BENCHMARK(Rotate90)->Unit(benchmark::kMillisecond);

// Invert's redraw: the image over itself, 1:1, through a colour matrix.
void RedrawThroughMatrix(benchmark::State& state) {
  auto image = LargeImage(PixelFormat24bppRGB).Clone();
  ColorMatrix m = ColorMatrix::Identity();
  m.m[0][0] = m.m[1][1] = m.m[2][2] = -1;
  m.m[4][0] = m.m[4][1] = m.m[4][2] = 1;
  ImageAttributes attributes;
  attributes.SetColorMatrix(m);
  const RectF all{0, 0, 6000, 4000};
  for (auto _ : state) {
    auto source = image->Clone();
    auto g = Graphics::FromImage(*image);
    g->DrawImage(*source, all, all, &attributes);
  }
}
BENCHMARK(RedrawThroughMatrix)->Unit(benchmark::kMillisecond);

// RotateByAngle's draw: 2000 x 1500 turned by 30 degrees with the best filter.
void RotatedDraw(benchmark::State& state) {
  auto image = LargeImage(PixelFormat24bppRGB).Clone(Rect{0, 0, 2000, 1500}, PixelFormat24bppRGB);
  auto canvas = Bitmap::Create(2482, 2299, PixelFormat24bppRGB);
  for (auto _ : state) {
    auto g = Graphics::FromImage(*canvas);
    g->SetInterpolationMode(static_cast<InterpolationMode>(state.range(0)));
    g->SetSmoothingMode(SmoothingModeHighQuality);
    g->TranslateTransform(1241, 1149);
    g->RotateTransform(30);
    g->TranslateTransform(-1241, -1149);
    g->DrawImage(*image, RectF{241, 399, 2000, 1500}, RectF{0, 0, 2000, 1500});
  }
}
BENCHMARK(RotatedDraw)
    ->Arg(InterpolationModeBilinear)
    ->Arg(InterpolationModeHighQualityBicubic)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
