// Paint time of the viewer: a 6000 x 4000 photo-sized image in an 800 x 600
// window, fitted (repaints reuse the scaled layer), fitted with the layer
// dropped before every paint (what every paint would cost without it),
// panning at 1:1 (larger than the layer budget: drawn straight), and the
// content hash every cached paint pays.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/vellumark_ctrl.h"
#include "platform/imaging/content_hash.h"

namespace vellumark {
namespace {

std::unique_ptr<Bitmap> LargeImage() {
  auto image = Bitmap::Create(6000, 4000, PixelFormat24bppRGB);
  for (int y = 0; y < 4000; ++y)
    for (int x = 0; x < 6000 * 3; ++x) image->Row(y)[x] = static_cast<uint8_t>(x * 7 + y * 3 + (x * y >> 9));
  return image;
}

// A control in an 800 x 600 headless window showing the large image.
std::unique_ptr<CVellumarkCtrl> Viewer() {
  auto ctrl = std::make_unique<CVellumarkCtrl>();
  ctrl->OnResetState();
  ctrl->CreateControlWindow(800, 600);
  ctrl->SetCurrentImage(LargeImage());
  ctrl->ZoomByOriginal();  // shown at 6000 x 4000, placed by Align
  ctrl->GetWindow()->Update();
  return ctrl;
}

void Paint(CVellumarkCtrl& ctrl) {
  ctrl.Repaint();
  ctrl.GetWindow()->Update();
}

// Repaints of the fitted view, as a pan or a window move causes them.
void RepaintFitted(benchmark::State& state) {
  auto ctrl = Viewer();
  ctrl->ZoomToFit();
  Paint(*ctrl);
  for (auto _ : state) {
    ctrl->ShiftX(1);
    Paint(*ctrl);
  }
  state.counters["layers"] = double(ctrl->View().ScaledImage().LayersMade());
}
BENCHMARK(RepaintFitted)->Unit(benchmark::kMillisecond);

// The same repaints when every paint scales the whole image again.
void RepaintFittedWithoutLayer(benchmark::State& state) {
  auto ctrl = Viewer();
  ctrl->ZoomToFit();
  Paint(*ctrl);
  for (auto _ : state) {
    ctrl->View().DropScaledImage();
    ctrl->ShiftX(1);
    Paint(*ctrl);
  }
}
BENCHMARK(RepaintFittedWithoutLayer)->Unit(benchmark::kMillisecond);

// Panning the image at its own size by the scroll bars.
void PanAtOriginalSize(benchmark::State& state) {
  auto ctrl = Viewer();
  int step = 0;
  for (auto _ : state) {
    ctrl->SetScrollBarPos(100 + step % 400, 100 + step % 300);
    ++step;
    Paint(*ctrl);
  }
}
BENCHMARK(PanAtOriginalSize)->Unit(benchmark::kMillisecond);

void HashLargeImage(benchmark::State& state) {
  const auto image = LargeImage();
  for (auto _ : state) benchmark::DoNotOptimize(BitmapContentHash(*image));
  state.SetBytesProcessed(int64_t(state.iterations()) * image->Stride() * image->GetHeight());
}
BENCHMARK(HashLargeImage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
