// Throughput of the pixel effects on a 24-megapixel and a 1-megapixel 24-bit
// image, single-threaded, in MPix/s. One table line per effect.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/blur.h"
#include "effects/color.h"
#include "effects/distortion.h"
#include "effects/neighbourhood.h"
#include "effects/overlay.h"
#include "effects/tiles.h"
#include "effects/tone.h"

namespace vellumark {
namespace {

// One row of the benchmark table. It holds a factory instead of an effect, so RunCase can build a
// fresh object for each iteration and nothing an effect stores in itself carries over to the next.
struct EffectCase {
  const char* name;
  std::function<std::unique_ptr<CImageEffect>()> make;
  // RunCase converts its copy to this depth before the clock starts; the Mosaic row overrides the
  // default with 32.
  int bits = 24;  // the raster depth the effect runs on
};

// E is named by the caller and the argument types are deduced, so effects with different
// constructors all fit the one function type in the table.
template <class E, class... A>
std::function<std::unique_ptr<CImageEffect>()> Make(A... args) {
  // Captured by value, because the closure outlives this call and is invoked again for each
  // iteration.
  return [=] { return std::make_unique<E>(args...); };
}

// Arguments as a host would typically pass them to the automation methods.
const std::vector<EffectCase>& Effects() {
  // The registered benchmarks keep references to these elements, so the vector must be static and
  // must not change after it is built. Labels show the host's arguments, which can differ from the
  // constructor's: Blind's 0x203040 is passed as 0x40, 0x30, 0x20, low byte first.
  static const std::vector<EffectCase> effects = {
      {"Solarize(128)", Make<CSolarizeEffect>(128)},
      {"Posterize(6)", Make<CPosterizeEffect>(6)},
      {"Brightness(130,0)", Make<CBrightnessEffect>(7, 30)},
      {"Brightness(130,1)", Make<CBrightnessEffect>(1, 30)},
      {"Contrast(140,0)", Make<CContrastEffect>(7, 40)},
      {"Gamma(1.8,0)", Make<CGammaEffect>(7, 1.8)},
      {"AutoContrast", Make<CAutoContrastEffect>()},
      {"AutoColorEnhance", Make<CAutoColorEnhanceEffect>()},
      {"HueSaturation(130,120)", Make<CHueSaturationEffect>(130, 120)},
      {"ColorBalance(F,1,40,-20,10)", Make<CColorBalanceEffect>(false, 1, 40, -20, 10)},
      {"ColorBalance(T,1,40,-20,10)", Make<CColorBalanceEffect>(true, 1, 40, -20, 10)},
      {"ColorLevel(T,0,255,0)", Make<CColorLevelEffect>(true, 0, 255, 0)},
      {"ColorTone(0x2080C0)", Make<CColorToneEffect>(0x2080C0u)},
      {"BlurBox(9,T)", Make<CBlurBoxEffect>(9, true)},
      {"BlurBox(301,T)", Make<CBlurBoxEffect>(301, true)},
      {"BlurGauss(10,10)", Make<CBlurGaussEffect>(10, 10)},
      {"BlurMotion(15,T)", Make<CBlurMotionEffect>(CBlurMotionEffect::kWindowRight, 15)},
      {"BlurRadial(10)", Make<CBlurRadialEffect>(10)},
      {"BlurZoom(10)", Make<CBlurZoomEffect>(10)},
      {"SoftGlow(10,120,120)", Make<CSoftGlowEffect>(10, 120, 120)},
      {"Sharp(1)", Make<CSharpEffect>(1)},
      {"EdgeDetect(1)", Make<CEdgeDetectEffect>(1)},
      {"EdgeDetect(50)", Make<CEdgeDetectEffect>(50)},
      {"Emboss(45)", Make<CEmbossEffect>(45)},
      {"MedianFilter(3)", Make<CMedianFilterEffect>(3)},
      {"MedianFilter(15)", Make<CMedianFilterEffect>(15)},
      {"OilPaint(3)", Make<COilPaintEffect>(3)},
      {"Noisy(30)", Make<CNoisyEffect>(30)},
      {"Cylinder", Make<CCylinderEffect>()},
      {"Lens(1.7,T)", Make<CLensEffect>(1.7, true)},
      {"Ripple(40,10,T)", Make<CRippleEffect>(40, 10, true)},
      {"Wave(20,8)", Make<CWaveEffect>(8, 40)},
      {"WhirlPinch(2,0.5)", Make<CWhirlPinchEffect>(2.0, 0.5)},
      {"Ribbon(40,20)", Make<CRibbonEffect>(40, 20)},
      {"Shift(20)", Make<CShiftEffect>(20)},
      {"TileReflection(30,40,8)", Make<CTileReflectionEffect>(30, 40, 8)},
      {"Splash(9)", Make<CSplashEffect>(9)},
      {"Mosaic(12)", Make<CMosaicEffect>(12), 32},
      {"Illusion(6)", Make<CIllusionEffect>(6)},
      {"FractalTrace(8)", Make<CFractalTraceEffect>(8)},
      {"Blind(F,12,70,0x203040)", Make<CBlindEffect>(0, 12, 70, 0x40, 0x30, 0x20)},
      {"Grid3D(16,30)", Make<CGrid3DEffect>(16, 30)},
      {"InnerBevel(20,8)", Make<CInnerBevelEffect>(20, 8)},
      {"LensFlare(1500,1000)", Make<CLensFlareEffect>(1500, 1000)},
      {"Halftone", Make<CHalftoneEffect>()},
      {"Video(3)", Make<CVideoEffect>(3)},
  };
  return effects;
}

// A photo-like 24-bit raster: smooth gradients with a little deterministic
// noise, so tables, branches and sums see realistic data.
std::unique_ptr<CRasterImage> MakePhoto(int w, int h) {
  auto r = std::make_unique<CRasterImage>();
  RasterDescriptor d;
  d.header.biWidth = w;
  d.header.biHeight = h;
  d.header.biBitCount = 24;
  if (!r->Create(d)) return nullptr;
  // A fixed seed gives the same pixels in every run, which keeps results comparable.
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = r->GetRow(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits.
      noise = noise * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so n runs from -8 to 7; the low bits of such a generator
      // vary far less randomly.
      const int n = int(noise >> 28) - 8;
      // Without the clamp the cast would wrap: at x = 0 with n = -8, the byte would be 248 instead
      // of 0.
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / w + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / h + n, 0, 255));
      // The offset of 40 makes the far corner saturate: at 6000 x 4000 it reaches 254 + 40 + n,
      // which is clamped to 255.
      p[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (w + h) + 40 + n, 0, 255));
    }
  }
  return r;
}

// Built on first use, so that a filtered run makes only the size it needs.
const CRasterImage& Photo(int megapixels) {
  if (megapixels >= 24) {
    static const auto large = MakePhoto(6000, 4000);
    return *large;
  }
  static const auto small = MakePhoto(1000, 1000);
  return *small;
}

void RunCase(benchmark::State& state, const EffectCase& c, int megapixels) {
  const CRasterImage& source = Photo(megapixels);
  CRasterImage work;
  for (auto _ : state) {
    // The copy, the depth conversion and the construction stay out of the measured time. The copy
    // is repeated because the effect changes `work`, and the next iteration must start from the
    // unprocessed photo.
    state.PauseTiming();
    work.CopyFrom(source);
    work.ConvertBitDepth(c.bits);
    auto effect = c.make();
    state.ResumeTiming();
    work.RunEffect(*effect, nullptr);
    benchmark::DoNotOptimize(work.GetBits());
  }
  const double pixels = double(source.GetWidth()) * source.GetHeight();
  // kIsRate divides the total by the elapsed time: 10 iterations over 24 megapixels in 2 seconds
  // give 120 MPix/s.
  state.counters["MPix/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The initialiser runs for its side effect, adding two benchmarks per table row, such as
// "Solarize(128)/1MP" and "Solarize(128)/24MP", before main starts. The inner lambda copies
// `megapixels`, a loop variable that is gone when the benchmark runs.
const bool registered = [] {
  for (const EffectCase& c : Effects())
    for (int megapixels : {1, 24})
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + std::to_string(megapixels) + "MP").c_str(),
                                   [&c, megapixels](benchmark::State& s) { RunCase(s, c, megapixels); })
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace vellumark

// Expands to a main that parses the library's flags, including the name filter, and runs what
// `registered` has added.
BENCHMARK_MAIN();
