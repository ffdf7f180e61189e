// The effect data path: effects work in the bitmap's own pixels where its
// format allows, give what the copy pipeline gives, and a stopped run leaves
// the image as it was.
#include "raster/apply_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <random>

#include "effects/blur.h"
#include "effects/color.h"
#include "effects/distortion.h"
#include "effects/neighbourhood.h"
#include "effects/overlay.h"
#include "effects/tiles.h"
#include "effects/tone.h"
#include "raster/image_effect.h"
#include "support/editing.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// A bitmap of random bytes (alpha too), so that every channel and every
// alpha is exercised.
std::unique_ptr<Bitmap> NoiseBitmap(int w, int h, PixelFormat format, unsigned seed) {
  auto b = Bitmap::Create(w, h, format);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int32_t i = 0; i < b->Stride(); ++i) b->Row(y)[i] = static_cast<uint8_t>(random());
  return b;
}

// The bytes of every row (without padding) and the format.
std::vector<uint8_t> Bytes(const Bitmap& b) {
  const size_t rowBytes = (size_t(GetPixelFormatSize(b.GetPixelFormat())) * b.GetWidth() + 7) / 8;
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + rowBytes);
  return out;
}

struct EffectCase {
  const char* name;
  std::function<std::unique_ptr<CImageEffect>()> make;
};

// One or more effects of every base and iteration mode, with arguments
// that reach their edges and their alpha paths.
const std::vector<EffectCase>& Effects() {
  static const std::vector<EffectCase> cases = {
      {"Posterize", [] { return std::make_unique<CPosterizeEffect>(4); }},
      {"Contrast", [] { return std::make_unique<CContrastEffect>(5, 140); }},
      {"HueSaturation", [] { return std::make_unique<CHueSaturationEffect>(40, 150); }},
      {"ColorLevelAuto", [] { return std::make_unique<CColorLevelEffect>(true, 0, 255, 0); }},
      {"Sharp", [] { return std::make_unique<CSharpEffect>(3); }},
      {"Sharp 1", [] { return std::make_unique<CSharpEffect>(1); }},
      {"EdgeDetect", [] { return std::make_unique<CEdgeDetectEffect>(2); }},
      {"EdgeDetect 1", [] { return std::make_unique<CEdgeDetectEffect>(1); }},
      {"Emboss", [] { return std::make_unique<CEmbossEffect>(45); }},
      {"Median", [] { return std::make_unique<CMedianFilterEffect>(5); }},
      {"Median 3", [] { return std::make_unique<CMedianFilterEffect>(3); }},
      {"OilPaint", [] { return std::make_unique<COilPaintEffect>(3); }},
      {"Wave", [] { return std::make_unique<CWaveEffect>(6, 20); }},
      {"Ribbon", [] { return std::make_unique<CRibbonEffect>(20, 30); }},
      {"BlurGauss", [] { return std::make_unique<CBlurGaussEffect>(3, 2); }},
      {"BlurBox", [] { return std::make_unique<CBlurBoxEffect>(7, true); }},
      {"BlurMotion", [] { return std::make_unique<CBlurMotionEffect>(30, 9); }},
      {"BlurZoom", [] { return std::make_unique<CBlurZoomEffect>(12); }},
      {"InnerBevel", [] { return std::make_unique<CInnerBevelEffect>(6, 3); }},
      {"Video", [] { return std::make_unique<CVideoEffect>(2); }},
      {"TileReflection", [] { return std::make_unique<CTileReflectionEffect>(30, 12, 8); }},
  };
  return cases;
}

// The pipeline as it was specified first: a raster copy of the bitmap, the
// effect run on it, and a new bitmap of the raster.
std::unique_ptr<Bitmap> ThroughACopy(Bitmap& image, CImageEffect& effect, int widenTo = 0) {
  CRasterImage raster;
  CopyIntoRaster(image, raster);
  if (widenTo) raster.ConvertBitDepth(widenTo);
  raster.RunEffect(effect, nullptr);
  return raster.ToBitmap();
}

constexpr PixelFormat kInPlaceFormats[] = {PixelFormat24bppRGB, PixelFormat32bppARGB,   PixelFormat32bppPARGB,
                                           PixelFormat32bppRGB, PixelFormat16bppRGB555, PixelFormat16bppRGB565};

TEST(EffectDataPath, InPlaceRunsGiveWhatTheCopyPipelineGives) {
  for (PixelFormat format : kInPlaceFormats) {
    const auto source = NoiseBitmap(37, 23, format, 7);
    for (const EffectCase& c : Effects()) {
      auto copy = source->Clone();
      auto reference = ThroughACopy(*copy, *c.make());
      auto image = source->Clone();
      const uint8_t* pixels = image->Scan0();
      auto effect = c.make();
      auto result = AppliedEffect(*image, *effect, false, 24);
      ASSERT_TRUE(result && reference) << c.name;
      EXPECT_EQ(result->GetPixelFormat(), reference->GetPixelFormat()) << c.name << " " << PixelFormatName(format);
      EXPECT_EQ(Bytes(*result), Bytes(*reference)) << c.name << " " << PixelFormatName(format);
      // The result took over the image's pixels: nothing was copied.
      EXPECT_EQ(result->Scan0(), pixels) << c.name;
    }
  }
}

// Widened runs write the widened pixels straight into the result bitmap and
// give what widening a raster copy gives.
TEST(EffectDataPath, WidenedRunsGiveWhatTheCopyPipelineGives) {
  struct Case {
    PixelFormat format;
    int widenTo;
    std::function<std::unique_ptr<CImageEffect>()> make;
  };
  const Case cases[] = {
      {PixelFormat24bppRGB, 32, [] { return std::make_unique<CMosaicEffect>(5); }},
      {PixelFormat32bppARGB, 24, [] { return std::make_unique<CPosterizeEffect>(3); }},
      {PixelFormat8bppIndexed, 24, [] { return std::make_unique<CSharpEffect>(2); }},
      {PixelFormat16bppARGB1555, 24, [] { return std::make_unique<CWaveEffect>(6, 20); }},
      {PixelFormat4bppIndexed, 32, [] { return std::make_unique<CMosaicEffect>(3); }},
  };
  for (const Case& c : cases) {
    const auto source = NoiseBitmap(29, 17, c.format, 21);
    auto copy = source->Clone();
    const auto reference = ThroughACopy(*copy, *c.make(), c.widenTo);
    auto image = source->Clone();
    const std::vector<uint8_t> before = Bytes(*image);
    auto effect = c.make();
    const auto result = AppliedEffect(*image, *effect, true, c.widenTo);
    ASSERT_TRUE(result && reference);
    EXPECT_EQ(result->GetPixelFormat(), reference->GetPixelFormat()) << PixelFormatName(c.format);
    EXPECT_EQ(Bytes(*result), Bytes(*reference)) << PixelFormatName(c.format);
    EXPECT_EQ(Bytes(*image), before) << "the source stays " << PixelFormatName(c.format);
  }
}

// The installed image is a new bitmap: none of the old one's items, frames or
// resolution, and 32-bit results are 32bppARGB.
TEST(EffectDataPath, TheResultIsANewBitmapOverTheSamePixels) {
  auto ctrl = MakeControl(100, 100);
  auto image = NoiseBitmap(16, 8, PixelFormat32bppRGB, 3);
  image->SetResolution(300, 150);
  PropertyItem item;
  item.Id = 0x010F;
  item.Type = 2;
  item.Value = {'x', 0};
  image->SetPropertyItem(item);
  const uint8_t* pixels = image->Scan0();
  auto copy = image->Clone();
  CPosterizeEffect posterize(6);
  const auto reference = ThroughACopy(*copy, posterize);
  CtrlTestAccess::InstallImage(*ctrl, std::move(image));
  Call(*ctrl, "Posterize", {Variant::Short(6)});
  const Bitmap& result = *ctrl->Image();
  EXPECT_EQ(result.Scan0(), pixels);
  EXPECT_EQ(result.GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_EQ(result.GetHorizontalResolution(), 96.0f);
  EXPECT_EQ(result.GetPropertyCount(), 0u);
  EXPECT_EQ(Bytes(result), Bytes(*reference));
  for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelAt(result, x, 5) >> 24, 255u);
}

// Every thread count gives the bytes of one thread, for every effect of the
// table, through the control's Threads property.
TEST(EffectThreads, EveryThreadCountGivesTheResultOfOne) {
  const auto source = NoiseBitmap(203, 157, PixelFormat32bppARGB, 9);
  for (const EffectCase& c : Effects()) {
    std::vector<uint8_t> one;
    for (int threads : {1, 3, 8}) {
      auto ctrl = MakeControl(100, 100);
      Put(*ctrl, "Threads", Variant::Long(threads));
      CtrlTestAccess::InstallImage(*ctrl, source->Clone());
      auto effect = c.make();
      ctrl->ApplyEffect(*effect);
      const std::vector<uint8_t> bytes = Bytes(*ctrl->Image());
      if (threads == 1)
        one = bytes;
      else
        EXPECT_EQ(bytes, one) << c.name << " with " << threads << " threads";
    }
  }
}

// Invert's table passes split their rows too.
TEST(EffectThreads, InvertGivesTheSameBytesOnEightThreads) {
  for (PixelFormat format :
       {PixelFormat24bppRGB, PixelFormat32bppPARGB, PixelFormat16bppRGB565, PixelFormat8bppIndexed}) {
    std::vector<uint8_t> results[2];
    for (int i = 0; i < 2; ++i) {
      auto ctrl = MakeControl(100, 100);
      Put(*ctrl, "Threads", Variant::Long(i == 0 ? 1 : 8));
      CtrlTestAccess::InstallImage(*ctrl, NoiseBitmap(131, 97, format, 4));
      Call(*ctrl, "Invert");
      results[i] = Bytes(*ctrl->Image());
    }
    EXPECT_EQ(results[0], results[1]) << PixelFormatName(format);
  }
}

// Every byte of the stores (row padding too) of a 24-bit image of an odd width.
std::vector<uint8_t> StoreBytes(const Bitmap& b) {
  const uint8_t* p = b.Scan0();
  return std::vector<uint8_t>(p, p + size_t(b.Stride()) * b.GetHeight());
}

// A loaded image shares its pixels with undo entry 0: the table pass then
// reads the shared store and writes a new one, which must hold what the pass
// in place gives (padding included), while undo entry 0 keeps the loaded pixels.
TEST(EffectDataPath, TablePassesOverPixelsSharedWithUndoGiveTheInPlaceBytes) {
  struct Case {
    const char* method;
    std::vector<Variant> args;
  };
  const Case cases[] = {{"Invert", {}}, {"Posterize", {Variant::Short(5)}}, {"AutoContrast", {}}};
  for (PixelFormat format :
       {PixelFormat24bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB, PixelFormat16bppRGB565}) {
    for (const Case& c : cases) {
      for (int threads : {1, 8}) {
        const auto source = NoiseBitmap(37, 23, format, 11);
        const std::vector<uint8_t> sourceBytes = Bytes(*source);
        auto own = MakeControl(100, 100);
        CtrlTestAccess::InstallImage(*own, source->Clone());
        Call(*own, c.method, c.args);
        auto loaded = LoadedControl(source->Clone(), 100, 100);
        Put(*loaded, "Threads", Variant::Long(threads));
        Put(*loaded, "SumbitUndo", Variant::Bool(false));
        Call(*loaded, c.method, c.args);
        const std::string what = std::string(c.method) + " " + PixelFormatName(format) + " " + std::to_string(threads);
        ASSERT_EQ(loaded->Image()->GetPixelFormat(), own->Image()->GetPixelFormat()) << what;
        EXPECT_EQ(StoreBytes(*loaded->Image()), StoreBytes(*own->Image())) << what;
        const auto entry = CtrlTestAccess::History(*loaded).NewestCopy();
        ASSERT_TRUE(entry) << what;
        EXPECT_EQ(Bytes(*entry), sourceBytes) << what;
      }
    }
  }
}

// Every effect of the table on a loaded image, whose store is shared with
// undo entry 0: its own store is filled from the shared one and an effect
// that only reads a snapshot reads the shared one. The store bytes (padding
// too) must be those of a run on an image of its own on one thread, for
// every thread count, and entry 0 must keep the loaded pixels.
TEST(EffectThreads, EffectsOverPixelsSharedWithUndoGiveTheBytesOfAnOwnStore) {
  for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    const auto source = NoiseBitmap(101, 43, format, 17);
    const std::vector<uint8_t> sourceBytes = Bytes(*source);
    for (const EffectCase& c : Effects()) {
      auto own = MakeControl(100, 100);
      CtrlTestAccess::InstallImage(*own, source->Clone());
      own->ApplyEffect(*c.make());
      for (int threads : {1, 8}) {
        const std::string what = std::string(c.name) + " " + PixelFormatName(format) + " " + std::to_string(threads);
        auto loaded = LoadedControl(source->Clone(), 100, 100);
        Put(*loaded, "Threads", Variant::Long(threads));
        loaded->ApplyEffect(*c.make());
        EXPECT_EQ(StoreBytes(*loaded->Image()), StoreBytes(*own->Image())) << what;
        Call(*loaded, "Undo");
        EXPECT_EQ(Bytes(*loaded->Image()), sourceBytes) << what;
      }
    }
  }
}

TEST(EffectThreads, ThePropertyIsClampedAndAStopStillLeavesTheImage) {
  auto ctrl = MakeControl(100, 100);
  EXPECT_EQ(Get(*ctrl, "Threads").AsLong(), 1);
  Put(*ctrl, "Threads", Variant::Long(0));
  EXPECT_EQ(Get(*ctrl, "Threads").AsLong(), 1);
  Put(*ctrl, "Threads", Variant::Long(1000));
  EXPECT_EQ(Get(*ctrl, "Threads").AsLong(), 64);
  Put(*ctrl, "Threads", Variant::Long(4));
  Put(*ctrl, "SumbitUndo", Variant::Bool(false));
  CtrlTestAccess::InstallImage(*ctrl, NoiseBitmap(300, 400, PixelFormat24bppRGB, 2));
  const std::vector<uint8_t> before = Bytes(*ctrl->Image());
  class CancelAtOnce : public EventSink {
   public:
    explicit CancelAtOnce(CVellumarkCtrl& ctrl) : ctrl_(ctrl) {}
    void OnEvent(DISPID id, const char*, std::span<const Variant> args) override {
      if (id != CVellumarkCtrl::kProgressEventId) return;
      last = args[0].AsLong();
      Call(ctrl_, "Cancel");
    }
    int last = -1;

   private:
    CVellumarkCtrl& ctrl_;
  } sink(*ctrl);
  ctrl->SetEventSink(&sink);
  Call(*ctrl, "Wave", {Variant::Short(10), Variant::Short(4)});
  ctrl->SetEventSink(nullptr);
  // The calling thread hears at least once, even when the other threads took
  // every row (then at 100): a stop even then leaves the image.
  EXPECT_GE(sink.last, 0);
  EXPECT_EQ(Bytes(*ctrl->Image()), before);
}

// Records Progress events and cancels at a given percentage.
class CancelAt : public EventSink {
 public:
  CancelAt(CVellumarkCtrl& ctrl, int percent) : ctrl_(ctrl), percent_(percent) {}
  void OnEvent(DISPID id, const char*, std::span<const Variant> args) override {
    if (id != CVellumarkCtrl::kProgressEventId) return;
    last = args[0].AsLong();
    if (last == percent_) Call(ctrl_, "Cancel");
  }
  int last = -1;

 private:
  CVellumarkCtrl& ctrl_;
  int percent_;
};

// A stop half way puts back every changed row, whether an undo copy of the
// image is at hand or not (then the rows saved as the effect went), for a
// point effect, a kernel effect, effects with a snapshot and the whole-image
// effects, which stop between their own rows, stripes or stages.
TEST(EffectDataPath, AStopHalfWayLeavesTheImageAsItWas) {
  struct Case {
    const char* member;
    std::vector<Variant> args;
  };
  const Case cases[] = {{"Posterize", {Variant::Short(4)}},
                        {"Sharp", {Variant::Short(4)}},
                        {"OilPaint", {Variant::Short(4)}},
                        {"Wave", {Variant::Short(10), Variant::Short(4)}},
                        {"BlurGauss", {Variant::Short(3), Variant::Short(3)}},
                        {"BlurBox", {Variant::Short(3), Variant::Bool(true)}},
                        {"BlurMotion", {Variant::Short(5), Variant::Bool(false)}},
                        {"BlurRadial", {Variant::Short(10)}},
                        {"BlurZoom", {Variant::Short(10)}},
                        {"SoftGlow", {Variant::Short(3), Variant::Short(120), Variant::Short(120)}},
                        {"InnerBevel", {Variant::Short(5), Variant::Short(3)}}};
  for (bool undo : {true, false}) {
    for (const Case& c : cases) {
      auto ctrl = MakeControl(100, 100);
      Put(*ctrl, "SumbitUndo", Variant::Bool(undo));
      CtrlTestAccess::InstallImage(*ctrl, NoiseBitmap(40, 256, PixelFormat24bppRGB, 5));  // four bands of box rows
      if (undo) CtrlTestAccess::History(*ctrl).Start(ctrl->Image());                      // as a load does
      const std::vector<uint8_t> before = Bytes(*ctrl->Image());
      const Bitmap* image = ctrl->Image();
      CancelAt sink(*ctrl, 50);
      ctrl->SetEventSink(&sink);
      Call(*ctrl, c.member, c.args);
      ctrl->SetEventSink(nullptr);
      EXPECT_GE(sink.last, 50) << c.member;
      EXPECT_LT(sink.last, 100) << c.member;
      EXPECT_EQ(ctrl->Image(), image) << c.member;
      EXPECT_EQ(Bytes(*ctrl->Image()), before) << c.member << (undo ? " with undo" : " without undo");
    }
  }
}

// An effect that runs out of memory half way leaves the image as it was,
// with or without an undo copy at hand; the exception goes on to the
// dispatch edge (E_OUTOFMEMORY there).
TEST(EffectDataPath, AnEffectThatThrowsHalfWayLeavesTheImageAsItWas) {
  class Throwing : public CTrueColorEffect {
   public:
    void ApplyToRow(CRasterImage& raster, int y) override {
      if (y == 10) throw std::bad_alloc();
      uint8_t* p = raster.GetRow(y);
      for (int x = 0; x < raster.GetWidth() * 3; ++x) p[x] = static_cast<uint8_t>(p[x] + 1);
    }
  };
  for (bool undo : {true, false}) {
    auto ctrl = MakeControl(100, 100);
    Put(*ctrl, "SumbitUndo", Variant::Bool(undo));
    CtrlTestAccess::InstallImage(*ctrl, NoiseBitmap(30, 20, PixelFormat24bppRGB, 8));
    if (undo) CtrlTestAccess::History(*ctrl).Start(ctrl->Image());
    const std::vector<uint8_t> before = Bytes(*ctrl->Image());
    Throwing effect;
    EXPECT_THROW(ctrl->ApplyEffect(effect), std::bad_alloc);
    EXPECT_EQ(Bytes(*ctrl->Image()), before) << (undo ? "with undo" : "without undo");
  }
}

}  // namespace
}  // namespace vellumark
