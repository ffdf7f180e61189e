// The effect driver, the intermediate bases and the apply pipeline.
#include "raster/image_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "raster/apply_effect.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// Drives small stub effects through RunEffect on rasters whose bytes are worked out by hand, then
// moves up to bitmaps and a control. The stubs replace single slots of the effect bases (pixel,
// level, source point or kernel), so a wrong byte points at the base or the driver. The later
// tests check which pixel format an image comes back in, and compare the control's Invert with
// InvertByDrawing as the reference. Every test builds its own images. The stub below logs its slot
// calls as letters in one string, which makes their order testable.
class RecordingEffect : public CTrueColorEffect {
 public:
  bool accept = true;
  std::string calls;
  bool AcceptsImage(const CRasterImage&) override {
    calls += "A";
    return accept;
  }
  void Prepare(CRasterImage&) override { calls += "P"; }
  void ApplyToPixel(CRasterImage&, int, int, uint8_t* p) override { ++p[0]; }
  void Finish(CRasterImage&) override { calls += "F"; }
};

// Keeps the start apart from the percentages, so a test can tell a run that began from one that
// also reported rows. Nothing resets the fields, so the reports of several runs add up in one
// sink.
class PercentSink : public ProgressSink {
 public:
  std::vector<int> reports;
  bool started = false;
  void Start() override { started = true; }
  void Report(int percent) override { reports.push_back(percent); }
};

// With three rows the percentage after each is truncated: 100/3 gives 33, 200/3 gives 66, and the
// last row gives exactly 100.
TEST(EffectDriver, CallsSlotsInOrderAndReportsProgressPerRow) {
  auto r = FilledRaster(2, 3, 24, 0, 0, 0);
  RecordingEffect e;
  PercentSink sink;
  r->RunEffect(e, &sink);
  EXPECT_EQ(e.calls, "APF");
  EXPECT_TRUE(sink.started);
  EXPECT_EQ(sink.reports, (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(r->PixelAddress(1, 2)[0], 1);

  // A refusal must end the run straight after AcceptsImage, with neither Prepare nor Finish
  // called. The byte checked below still holds the 1 left by the first run; a second pass would
  // make it 2.
  RecordingEffect refusing;
  refusing.accept = false;
  r->RunEffect(refusing, nullptr);
  EXPECT_EQ(refusing.calls, "A");
  EXPECT_EQ(r->PixelAddress(1, 2)[0], 1);
}

// An effect whose copy of the raster came out empty, as when it cannot be
// allocated.
class LostSnapshotEffect final : public CTrueColorEffect {
 public:
  int pixels = 0;
  // The pointer is set but the raster behind it holds no pixels, so a driver that tested only for
  // null would go on to the rows.
  void Prepare(CRasterImage&) override { Snapshot = std::make_unique<CRasterImage>(); }
  void ApplyToPixel(CRasterImage&, int, int, uint8_t*) override { ++pixels; }
};

TEST(EffectDriver, WithoutItsSnapshotAnEffectLeavesThePixels) {
  auto r = FilledRaster(4, 3, 24, 1, 2, 3);
  LostSnapshotEffect e;
  PercentSink sink;
  r->RunEffect(e, &sink);
  // The counter shows that the pixel slot was never entered, which unchanged pixels alone would
  // not prove, as this stub writes none. Skipped rows must not be reported as progress either.
  EXPECT_EQ(e.pixels, 0);
  EXPECT_TRUE(sink.reports.empty());
}

class MaskLookup final : public CLookupEffect {
 public:
  using CLookupEffect::CLookupEffect;
  // Has no fixed point among whole levels (127 becomes 128), so a selected channel always changes
  // and an unselected one is easy to spot.
  int MapLevel(int level) override { return 255 - level; }
};

TEST(LookupEffect, ChannelMaskSelectsChannelsAndAlphaIsKept) {
  auto r = FilledRaster(3, 3, 32, 10, 20, 30, 40);
  // The mask is binary 101, so bytes 0 and 2 are mapped: 10 becomes 245 and 30 becomes 225. Byte 1
  // is masked out and stays 20, and the alpha of 40 is not a channel the mask can reach.
  MaskLookup e(5);  // red and blue
  r->RunEffect(e, nullptr);
  const uint8_t* p = r->PixelAddress(2, 2);
  EXPECT_EQ(p[0], 245);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 225);
  EXPECT_EQ(p[3], 40);
}

// Sends every target pixel to the one source point (dx, dy), or with useOwn to its own position.
// Whole-number coordinates then leave nothing to blend, so the result should equal the source.
class FixedWarp final : public CWarpEffect {
 public:
  double dx = 0, dy = 0;
  bool useOwn = false;
  bool MapToSource(int x, int y, double& sx, double& sy) override {
    sx = useOwn ? x : dx;
    sy = useOwn ? y : dy;
    return true;
  }
};

TEST(WarpEffect, BlendsWithWhiteOutsideAndKeepsIdentity) {
  auto r = FilledRaster(4, 4, 24, 100, 50, 0);
  FixedWarp e;
  // Column -0.5 lies midway between the outside and column 0, so each channel is the mean of its
  // value and 255, truncated: 177.5 gives 177, 152.5 gives 152 and 127.5 gives 127.
  e.dx = -0.5, e.dy = 0;
  r->RunEffect(e, nullptr);
  // Half of the edge pixel and half of the white outside.
  EXPECT_EQ(r->PixelAddress(0, 0)[0], 177);
  EXPECT_EQ(r->PixelAddress(0, 0)[1], 152);
  EXPECT_EQ(r->PixelAddress(0, 0)[2], 127);

  auto p = FilledRaster(5, 4, 32, 0, 0, 0);
  // Each pixel gets a different first byte, at most 4 * 40 + 3 = 163, so nothing wraps and a shift
  // by one row or column would show in the comparison.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) p->PixelAddress(x, y)[0] = static_cast<uint8_t>(x * 40 + y);
  // The effect writes into the raster it is given, so the expected bytes have to be copied before
  // the run.
  CRasterImage before;
  before.CopyFrom(*p);
  FixedWarp identity;
  identity.useOwn = true;
  p->RunEffect(identity, nullptr);
  EXPECT_EQ(0, memcmp(p->GetBits(), before.GetBits(), p->GetStride() * 4));

  // A one-pixel-wide raster is refused.
  auto narrow = FilledRaster(1, 4, 24, 1, 2, 3);
  FixedWarp any;
  narrow->RunEffect(any, nullptr);
  EXPECT_EQ(narrow->PixelAddress(0, 0)[0], 1);
}

TEST(WarpEffect, AlphaWeightedMeanClampsAtFullLevel) {
  // Alphas 1 and 2 at fx = 0.9: alpha 1.9 truncates to 1 while the weighted
  // colour sum is 484, so the quotient passes 255 and must clamp, not wrap.
  auto r = FilledRaster(2, 2, 32, 255, 255, 255, 1);
  // Only the right column gets alpha 2. The weights 0.1 and 0.9 then give 0.1 * 1 + 0.9 * 2 = 1.9
  // for alpha and 255 * 1.9 = 484.5 for each colour. Dividing 484 by the truncated alpha 1 leaves
  // 484, which would wrap to 228 in a byte.
  for (int y = 0; y < 2; ++y) r->PixelAddress(1, y)[3] = 2;
  FixedWarp e;
  e.dx = 0.9, e.dy = 0;
  r->RunEffect(e, nullptr);
  const uint8_t* p = r->PixelAddress(0, 1);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 1);
}

// Gives all nine taps the same weight, so on a uniform image the result before clamping is 9 *
// weight * value / divisor + bias. Kernel must hold KernelSize * KernelSize entries.
class BoxKernel final : public CKernelEffect {
 public:
  BoxKernel(int weight, int divisor, int bias) {
    KernelSize = 3;
    Kernel = new int32_t[9];
    for (int i = 0; i < 9; ++i) Kernel[i] = weight;
    Divisor = divisor;
    Bias = bias;
  }
};

// In a 4 by 3 raster only two pixels have all their neighbours, so this is mostly a test of the
// border. Taps that fall outside must still count in full, or the mean of 90 would drop at the
// edges.
TEST(KernelEffect, UniformImageUnchangedAndResultsClamp) {
  auto r = FilledRaster(4, 3, 24, 90, 60, 30);
  BoxKernel mean(1, 9, 0);
  r->RunEffect(mean, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      ASSERT_EQ(r->PixelAddress(x, y)[0], 90);
      ASSERT_EQ(r->PixelAddress(x, y)[2], 30);
    }
  // The two kernels run one after the other on the same raster. The first turns 30 into 270,
  // clamped to 255; a corner that summed only its four inside taps would reach just 120. The
  // second then gets 9 * -255 = -2295, which must clamp to 0.
  BoxKernel up(1, 1, 0), down(-1, 1, 0);
  r->RunEffect(up, nullptr);
  EXPECT_EQ(r->PixelAddress(0, 0)[2], 255);
  r->RunEffect(down, nullptr);
  EXPECT_EQ(r->PixelAddress(3, 2)[1], 0);
}

class AddOne final : public CTrueColorEffect {
 public:
  // Changes the first byte of the pixel only, which is blue in the bitmaps below, so one step of
  // blue shows that the effect ran exactly once.
  void ApplyToPixel(CRasterImage&, int, int, uint8_t* p) override { p[0] = static_cast<uint8_t>(p[0] + 1); }
};

TEST(ApplyEffect, WidensIndexedImagesAndKeepsSixteenBitUnchanged) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(8, 8, PixelFormat8bppIndexed, MakeARGB(255, 0, 0, 10)));
  AddOne e;
  ctrl->ApplyEffect(e);
  ASSERT_TRUE(ctrl->Image());
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 3, 3), MakeARGB(255, 0, 0, 11));

  auto b565 = Bitmap::Create(4, 4, PixelFormat16bppRGB565);
  // Byte 2 of a 16-bit row is the low byte of pixel 1. The pixel slot of a true-colour effect must
  // not run on this format, so the byte has to come back as 0x34.
  b565->Row(1)[2] = 0x34;
  CtrlTestAccess::InstallImage(*ctrl, std::move(b565));
  ctrl->ApplyEffect(e);
  ASSERT_TRUE(ctrl->Image());
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat16bppRGB565);
  EXPECT_EQ(ctrl->Image()->Row(1)[2], 0x34);
}

TEST(ApplyEffect, RunsOnABitmapWithoutAControlAndLeavesTheSourceAlone) {
  for (PixelFormat f : {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,
                        PixelFormat16bppARGB1555, PixelFormat16bppGrayScale})
    EXPECT_TRUE(NeedsWidening(f)) << f;
  // The 48-bit format counts as not needing widening although effects do not run at that depth: it
  // is narrowed instead, as DeepImagesAreNarrowedInsteadOfDropped checks.
  for (PixelFormat f : {PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat48bppRGB})
    EXPECT_FALSE(NeedsWidening(f)) << f;

  const auto source = FilledBitmap(8, 8, PixelFormat8bppIndexed, MakeARGB(255, 0, 0, 10));
  AddOne e;
  // Passing true with 24 asks for a widened run. The result is then a separate bitmap, so the
  // indexed source must still read blue 10 while the result reads 11.
  const auto result = AppliedEffect(*source, e, true, 24);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*result, 3, 3), MakeARGB(255, 0, 0, 11));
  EXPECT_EQ(PixelAt(*source, 3, 3), MakeARGB(255, 0, 0, 10));
}

// A host's progress sink hears the effects the members run, whole-image
// ones included, and nothing once it is taken away.
TEST(ApplyEffect, ReportsProgressToTheHostsSink) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(8, 4, PixelFormat24bppRGB, 0xFF808080));
  PercentSink sink;
  ctrl->SetProgressSink(&sink);
  Call(*ctrl, "Solarize", {Variant::Short(128)});
  EXPECT_TRUE(sink.started);
  // Four rows make steps of 25 percent.
  EXPECT_EQ(sink.reports, (std::vector<int>{25, 50, 75, 100}));
  PercentSink blur;
  // Setting a sink replaces the one before, so the blur must not add to the first sink's reports.
  // The count of 4 at the end covers both this and the run with no sink.
  ctrl->SetProgressSink(&blur);
  Call(*ctrl, "BlurGauss", {Variant::Short(2), Variant::Short(2)});
  EXPECT_TRUE(blur.started);
  ctrl->SetProgressSink(nullptr);
  Call(*ctrl, "Solarize", {Variant::Short(128)});
  EXPECT_EQ(sink.reports.size(), 4u);
}

TEST(ApplyEffect, DeepImagesAreNarrowedInsteadOfDropped) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat48bppRGB, MakeARGB(255, 40, 50, 60)));
  AddOne e;
  ctrl->ApplyEffect(e);
  ASSERT_TRUE(ctrl->Image());
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 1, 1), MakeARGB(255, 40, 50, 61));
}

TEST(Invert, TwiceRestoresOpaqueImageAndIndexedBecomesTwentyFourBit) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(20, 10, PixelFormat24bppRGB, GradientPixel));
  Call(*ctrl, "Invert");
  // Flipping all bits of a byte equals 255 minus it, so the XOR inverts the three colours and
  // leaves the alpha bits alone.
  EXPECT_EQ(PixelAt(*ctrl->Image(), 3, 4), GradientPixel(3, 4) ^ 0x00FFFFFF);
  Call(*ctrl, "Invert");
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(*ctrl->Image(), x, y), GradientPixel(x, y));

  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(5, 5, PixelFormat8bppIndexed, MakeARGB(255, 10, 20, 30)));
  Call(*ctrl, "Invert");
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 2), MakeARGB(255, 245, 235, 225));
}

// The in-place pass for 24-bit images gives the bytes the drawn matrix
// gives, for every byte value in every channel.
TEST(Invert, InPlacePassEqualsTheDrawnMatrix) {
  // Along a row x takes every value from 0 to 255, and so does each channel; the y * 7 shifts
  // green so that the rows pair it with different reds and blues.
  auto every = [](int x, int y) { return MakeARGB(255, x, (x + y * 7) & 255, 255 - x); };
  auto drawn = PatternBitmap(256, 3, PixelFormat24bppRGB, every);
  InvertByDrawing(drawn);
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(256, 3, PixelFormat24bppRGB, every));
  Call(*ctrl, "Invert");
  ASSERT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(PixelAt(*ctrl->Image(), x, y), PixelAt(*drawn, x, y)) << x << "," << y;
}

// Invert is one table pass for every format; it gives the bytes and the
// format that drawing the matrix gives, for random pixels (every alpha,
// indices past a short palette, palette entries with alpha).
TEST(Invert, TablePassEqualsTheDrawnMatrixInEveryFormat) {
  std::mt19937 random(11);
  for (PixelFormat format :
       {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed, PixelFormat16bppRGB555,
        PixelFormat16bppRGB565, PixelFormat16bppARGB1555, PixelFormat16bppGrayScale, PixelFormat32bppRGB,
        PixelFormat32bppARGB, PixelFormat32bppPARGB, PixelFormat48bppRGB, PixelFormat64bppARGB}) {
    // The opaque pass changes only the 32-bit formats. For the others it is a second round with
    // fresh random bytes, since the generator runs on.
    for (bool opaque : {false, true}) {
      auto image = Bitmap::Create(67, 29, format);
      for (int y = 0; y < 29; ++y)
        for (int32_t i = 0; i < image->Stride(); ++i) image->Row(y)[i] = static_cast<uint8_t>(random());
      if (opaque && GetPixelFormatSize(format) == 32)
        for (int y = 0; y < 29; ++y)
          for (int x = 0; x < 67; ++x) image->Row(y)[4 * x + 3] = 255;
      if (IsIndexedPixelFormat(format)) {
        ColorPalette palette;
        // An 8-bit image gets 200 entries, so random indices from 200 to 255 lie past the palette.
        // The 1-bit and 4-bit palettes are full, with 2 and 16 entries.
        const int entries = format == PixelFormat8bppIndexed ? 200 : 1 << GetPixelFormatSize(format);
        for (int i = 0; i < entries; ++i) palette.Entries.push_back(static_cast<ARGB>(random()));
        palette.Flags = PaletteFlagsHasAlpha;
        image->SetPalette(palette);
      }
      // The reference is cloned before the control takes ownership of the image, so both paths
      // start from the same random bytes and palette.
      auto drawn = image->Clone();
      InvertByDrawing(drawn);
      auto ctrl = MakeControl(100, 100);
      CtrlTestAccess::InstallImage(*ctrl, std::move(image));
      Call(*ctrl, "Invert");
      const Bitmap& result = *ctrl->Image();
      ASSERT_EQ(result.GetPixelFormat(), drawn->GetPixelFormat()) << PixelFormatName(format);
      // Taken from the result's format, as an indexed source comes back wider. The sum rounds up
      // to whole bytes and leaves out the row padding, which need not match.
      const size_t rowBytes = (size_t(GetPixelFormatSize(result.GetPixelFormat())) * 67 + 7) / 8;
      for (int y = 0; y < 29; ++y)
        ASSERT_EQ(0, std::memcmp(result.Row(y), drawn->Row(y), rowBytes)) << PixelFormatName(format) << " row " << y;
    }
  }
}

TEST(Invert, KeepsAlphaOfSemiTransparentImages) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(6, 6, PixelFormat32bppARGB, MakeARGB(128, 200, 100, 50)));
  Call(*ctrl, "Invert");
  const ARGB p = PixelAt(*ctrl->Image(), 2, 2);
  EXPECT_EQ(p >> 24, 128u);
  // The colours invert as if the pixel were opaque: 200, 100 and 50 become 55, 155 and 205. A
  // difference of one level is accepted, but alpha must be exact.
  EXPECT_NEAR(int((p >> 16) & 0xFF), 55, 1);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 155, 1);
  EXPECT_NEAR(int(p & 0xFF), 205, 1);
}

}  // namespace
}  // namespace vellumark
