// Every effect whose row path is written apart from its pixel function gives
// the same pixels both ways; the point effects, whose row path comes from
// their pixel function through CPointEffect, are checked with them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "effects/color.h"
#include "effects/neighbourhood.h"
#include "effects/tone.h"
#include "support/effect_fixtures.h"
#include "support/effect_rasters.h"

namespace vellumark {
namespace {

using MakeEffect = std::function<std::unique_ptr<CImageEffect>()>;

template <class E, class... A>
MakeEffect Make(A... args) {
  return [=] { return std::make_unique<E>(args...); };
}

// Runs the wrapped effect through ApplyToPixel alone: the driver's default
// row loop calls it for every pixel.
class PixelByPixel final : public CImageEffect {
 public:
  explicit PixelByPixel(std::unique_ptr<CImageEffect> inner) : Inner(std::move(inner)) {}
  bool AcceptsImage(const CRasterImage& r) override { return Inner->AcceptsImage(r); }
  int IterationMode() override { return Inner->IterationMode(); }
  void Prepare(CRasterImage& r) override { Inner->Prepare(r); }
  void ApplyToPixel(CRasterImage& r, int x, int y, uint8_t* p) override { Inner->ApplyToPixel(r, x, y, p); }
  void Finish(CRasterImage& r) override { Inner->Finish(r); }

 private:
  std::unique_ptr<CImageEffect> Inner;
};

TEST(RowPaths, RowAndPixelPathsGiveTheSamePixels) {
  const struct {
    const char* name;
    MakeEffect make;
  } effects[] = {
      // Row paths of their own.
      {"Sharp(1)", Make<CSharpEffect>(1)},
      {"Sharp(4)", Make<CSharpEffect>(4)},
      {"EdgeDetect(1)", Make<CEdgeDetectEffect>(1)},
      {"EdgeDetect(3)", Make<CEdgeDetectEffect>(3)},
      {"Emboss(45)", Make<CEmbossEffect>(45)},
      {"Emboss(200)", Make<CEmbossEffect>(200)},
      {"MedianFilter(2)", Make<CMedianFilterEffect>(2)},
      {"MedianFilter(3)", Make<CMedianFilterEffect>(3)},
      {"MedianFilter(5)", Make<CMedianFilterEffect>(5)},
      // Point effects.
      {"Solarize(100)", Make<CSolarizeEffect>(100)},
      {"Brightness(green, 40)", Make<CBrightnessEffect>(2, 40)},
      {"AutoContrast", Make<CAutoContrastEffect>()},
      {"AutoColorEnhance", Make<CAutoColorEnhanceEffect>()},
      {"HueSaturation(140, 60)", Make<CHueSaturationEffect>(140, 60)},
      {"ColorBalance(F, 0, 30, -20, 5)", Make<CColorBalanceEffect>(false, 0, 30, -20, 5)},
      {"ColorBalance(T, 2, 30, -20, 5)", Make<CColorBalanceEffect>(true, 2, 30, -20, 5)},
      {"ColorLevel(T, 0, 255, 0)", Make<CColorLevelEffect>(true, 0, 255, 0)},
      {"ColorTone(0x2080C0)", Make<CColorToneEffect>(0x2080C0u)},
  };
  const struct { int width, height, bits; } rasters[] = {{23, 7, 24}, {23, 7, 32}, {3, 2, 24}, {1, 4, 32}};
  for (const auto& e : effects)
    for (const auto& r : rasters) {
      auto byRows = RandomRaster(r.width, r.height, r.bits, 2311u + unsigned(r.width));
      auto byPixels = CopyOf(*byRows);
      byRows->RunEffect(*e.make(), nullptr);
      PixelByPixel pixelPath(e.make());
      byPixels->RunEffect(pixelPath, nullptr);
      EXPECT_TRUE(SamePixels(*byRows, *byPixels))
          << e.name << " on " << r.width << " x " << r.height << " at " << r.bits << " bits";
    }
}

}  // namespace
}  // namespace vellumark
