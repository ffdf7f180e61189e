// Undo history on a 24-megapixel photo, for edits of a band of rows and of
// the whole image: what an edit's undo entry costs against a memcpy of the
// image, bytes held by the copies, resident and peak memory, over twelve
// edits and nine steps back.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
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

// An edit: rows [first, first + rows) brightened in place (not inverted:
// the difference of an inversion is one repeated byte, which flatters any
// compressor).
void Brighten(Bitmap& b, int first, int rows) {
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Resident memory now, and the part of it the kernel may take back at once
// (spare pages marked MADV_FREE), in MiB.
std::pair<double, double> ResidentMiB() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  double rss = 0, lazy = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Rss:", 0) == 0) rss = std::atof(line.c_str() + 4) / 1024.0;
    if (line.rfind("LazyFree:", 0) == 0) lazy = std::atof(line.c_str() + 9) / 1024.0;
  }
  return {rss, lazy};
}

// The copy a push is measured against: the image's bytes into fresh pages
// (the kernel clears them first) and into the same pages again.
void MeasureMemcpy(const Bitmap& image, double& cold, double& warm) {
  const size_t bytes = static_cast<size_t>(image.Stride()) * image.GetHeight();
  std::vector<double> colds, warms;
  for (int i = 0; i < 5; ++i) {
    auto target = PixelStore::Allocate(bytes);
    colds.push_back(Milliseconds([&] { std::memcpy(target->data(), image.Scan0(), bytes); }));
    warms.push_back(Milliseconds([&] { std::memcpy(target->data(), image.Scan0(), bytes); }));
  }
  PixelStore::ReleaseSparePages();
  cold = Median(colds);
  warm = Median(warms);
}

// Twelve edits back to back, each pushed: what an edit with its undo entry
// costs over the same edit on an image that owns its pixels without undo
// (the copy on write the entry asks for, the push, any wait for a
// compression), then nine steps back, checked against each version.
bool Run(const char* name, const Bitmap& photo, int bandRows, double memcpyWarm) {
  constexpr int kEdits = 12;
  const int height = photo.GetHeight();
  const double raw = double(photo.Stride()) * height / (1024.0 * 1024.0);
  auto band = [&](int i) { return bandRows >= height ? 0 : (i * bandRows) % height; };

  std::vector<double> alone;
  {
    auto own = photo.Clone();  // owns its pixels: no copy on write
    for (int i = 0; i < kEdits; ++i) alone.push_back(Milliseconds([&] { Brighten(*own, band(i), bandRows); }));
  }
  auto image = photo.Clone();
  CHistory history;
  history.Start(image.get());
  std::vector<double> withUndo;
  std::vector<uint64_t> sums;  // of each version, to check every undo step
  for (int i = 0; i < kEdits; ++i) {
    withUndo.push_back(Milliseconds([&] {
      Brighten(*image, band(i), bandRows);
      history.Push(*image);
    }));
    sums.push_back(Checksum(*image));
  }
  const double settle = Milliseconds([&] { history.HeldBytes(); });
  const double held = history.HeldBytes() / (1024.0 * 1024.0);
  const auto [rss, lazy] = ResidentMiB();
  const double extra = Median(withUndo) - Median(alone);
  std::printf(
      "%s: edit without undo %.1f ms, with its undo entry %.1f ms (medians of %d): the entry costs %.1f ms = %.2fx "
      "a warm memcpy\n",
      name, Median(alone), Median(withUndo), kEdits, extra, extra / memcpyWarm);
  std::printf(
      "  %d steps held in %.1f MiB = %.2fx the image (the newest copy is the image's own store); last "
      "compression ended %.0f ms after the last push\n",
      history.Steps(), held, held / raw, settle);
  std::printf("  resident now %.1f MiB = %.2fx the image, of which %.1f MiB spare pages the kernel may take back\n",
              rss, rss / raw, lazy);

  std::vector<double> undos;
  const int steps = history.Steps();
  for (int i = 0; i < steps; ++i) {
    undos.push_back(Milliseconds([&] { image = std::move(history.StepBack()->Image); }));
    if (!image || Checksum(*image) != sums[kEdits - 2 - i]) {
      std::printf("undo step %d restored the wrong image\n", i + 1);
      return false;
    }
  }
  std::printf("  %d undos: median %.1f ms, max %.1f ms; edits with undo:", steps, Median(undos),
              *std::max_element(undos.begin(), undos.end()));
  for (double ms : withUndo) std::printf(" %.0f", ms);
  std::printf(" ms; peak memory so far %.1f MiB\n", PeakMiB());
  return true;
}
}  // namespace

int main() {
  constexpr int kWidth = 6000, kHeight = 4000;
  auto photo = Photo(kWidth, kHeight);
  const double raw = double(photo->Stride()) * kHeight / (1024.0 * 1024.0);
  const double imageOnly = PeakMiB();
  double cold = 0, warm = 0;
  MeasureMemcpy(*photo, cold, warm);
  std::printf("image %dx%d 24bpp: %.1f MiB; memcpy of it into fresh pages %.1f ms, into the same pages again %.1f ms\n",
              kWidth, kHeight, raw, cold, warm);
  if (!Run("band of 1/12 of the rows per edit", *photo, kHeight / 12, warm)) return 1;
  PixelStore::ReleaseSparePages();
  if (!Run("whole image per edit", *photo, kHeight, warm)) return 1;
  std::printf("peak memory %.1f MiB (%.1f MiB above the image alone, %.2fx the image)\n", PeakMiB(),
              PeakMiB() - imageOnly, (PeakMiB() - imageOnly) / raw);
  return 0;
}
