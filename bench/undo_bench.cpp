// Undo history on a 24-megapixel photo: time of each push and undo, bytes
// held by the compressed copies, and the process's peak memory, over twelve
// edits and nine steps back.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "history/history.h"

using namespace vellumark;

namespace {
double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

template <class F>
double Milliseconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Smooth shapes with sensor-like noise: compresses like a real photo, not
// like a flat test pattern.
std::unique_ptr<Bitmap> Photo(int w, int h) {
  auto b = Bitmap::Create(w, h, PixelFormat24bppRGB);
  std::mt19937 random(42);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b->Row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const double base = 128 + 60 * std::sin(x * 0.0021) * std::cos(y * 0.0017) + 30 * std::sin((x + y) * 0.013);
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::clamp(base * (0.7 + 0.15 * c) + noise(random), 0.0, 255.0));
    }
  }
  return b;
}

// An edit: a band of rows brightened in place (not inverted: the
// difference of an inversion is one repeated byte, which flatters any
// compressor).
void Edit(Bitmap& b, int step) {
  const int rows = b.GetHeight() / 12, first = step * rows;
  for (int y = first; y < first + rows; ++y) {
    uint8_t* p = b.Row(y);
    for (int i = 0; i < b.Stride(); ++i) p[i] = static_cast<uint8_t>(std::min(255, p[i] + 24));
  }
}
uint64_t Checksum(const Bitmap& b) {
  uint64_t sum = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int i = 0; i < b.Stride(); ++i) sum = sum * 1099511628211ull + b.Row(y)[i];
  return sum;
}
}  // namespace

int main() {
  constexpr int kWidth = 6000, kHeight = 4000, kEdits = 12;
  CHistory history;
  auto image = Photo(kWidth, kHeight);
  const double raw = double(image->Stride()) * kHeight / (1024.0 * 1024.0);
  const double imageOnly = PeakMiB();
  std::printf("image %dx%d 24bpp: %.1f MiB raw, peak memory with the image alone %.1f MiB\n", kWidth, kHeight, raw,
              imageOnly);

  std::printf("start of history: %.1f ms\n", Milliseconds([&] { history.Start(image.get()); }));
  double pushTotal = 0, pushMax = 0;
  std::vector<uint64_t> sums;  // of each version, to check every undo step
  for (int i = 0; i < kEdits; ++i) {
    Edit(*image, i);
    sums.push_back(Checksum(*image));
    const double ms = Milliseconds([&] { history.Push(*image); });
    pushTotal += ms;
    pushMax = std::max(pushMax, ms);
  }
  const double held = history.HeldBytes() / (1024.0 * 1024.0);
  std::printf("%d pushes: mean %.1f ms, max %.1f ms; %d steps held in %.1f MiB (%.1f%% of %d raw copies)\n", kEdits,
              pushTotal / kEdits, pushMax, history.Steps(), held, 100.0 * held / (raw * CUndoStore::kSlots),
              CUndoStore::kSlots);

  double undoTotal = 0, undoMax = 0;
  const int steps = history.Steps();
  for (int i = 0; i < steps; ++i) {
    const double ms = Milliseconds([&] { image = std::move(history.StepBack()->Image); });
    if (!image || Checksum(*image) != sums[kEdits - 2 - i]) {
      std::printf("undo step %d restored the wrong image\n", i + 1);
      return 1;
    }
    undoTotal += ms;
    undoMax = std::max(undoMax, ms);
  }
  std::printf("%d undos: mean %.1f ms, max %.1f ms\n", steps, undoTotal / steps, undoMax);
  std::printf("peak memory %.1f MiB (%.1f MiB above the image alone; raw copies would need %.1f MiB)\n", PeakMiB(),
              PeakMiB() - imageOnly, raw * CUndoStore::kSlots);
  return 0;
}
