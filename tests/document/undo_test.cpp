// Undo history: compressed copies restore exactly, pushes and the
// drop-oldest rule, stepping back with the records.
#include <gtest/gtest.h>

#include <random>

#include "platform/imaging/bitmap_snapshot.h"
#include "support/editing.h"

namespace vellumark {
namespace {

// A bitmap of `format` whose stored bytes are noise over a gradient (so both
// the filter and the compressor have work), with a palette, resolution and
// a property item.
std::unique_ptr<Bitmap> NoisyBitmap(int w, int h, PixelFormat format) {
  auto b = Bitmap::Create(w, h, format);
  // The seed depends only on the size, so the same arguments give the same bytes in each run and a
  // failure can be repeated.
  std::mt19937 random(w * 31 + h);
  // The row length in bits is rounded up to whole bytes: 37 pixels at 1 bit need (37 + 7) / 8 = 5
  // bytes. Only these bytes are filled; the padding after them keeps what Create put there.
  const size_t rowBytes = (static_cast<size_t>(w) * GetPixelFormatSize(format) + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < rowBytes; ++i) b->Row(y)[i] = static_cast<uint8_t>(i / 3 + y + random() % 7);
  if (IsIndexedPixelFormat(format)) {
    ColorPalette p;
    b->GetPalette(p);
    // The entries are replaced with unusual, translucent colours, so a restore that fell back on a
    // default palette would not match.
    for (size_t i = 0; i < p.Entries.size(); ++i) p.Entries[i] = MakeARGB(200, uint8_t(i * 3), uint8_t(i), 7);
    b->SetPalette(p);
  }
  b->SetResolution(300, 150);
  b->SetPropertyItem(PropertyItem{0x010E, PropertyTagTypeASCII, {'h', 'i', 0}});
  return b;
}

class SnapshotRoundTrip : public ::testing::TestWithParam<PixelFormat> {};

// Each way a snapshot is held: compressed at once, raw, raw and then
// compressed on the worker.
BitmapSnapshot Compressed(const Bitmap& b) { return BitmapSnapshot::Take(b); }
BitmapSnapshot Raw(const Bitmap& b) { return BitmapSnapshot::TakeRaw(b); }
// The snapshot starts raw and is handed over right after compression is requested, so the test
// reads it without any waiting of its own.
BitmapSnapshot CompressedLater(const Bitmap& b) {
  BitmapSnapshot s = BitmapSnapshot::TakeRaw(b);
  s.CompressInBackground();
  return s;
}

TEST_P(SnapshotRoundTrip, RestoresBytesPaletteResolutionAndProperties) {
  // The three ways are crossed with three sizes: a single pixel, a width of 37 that ends inside a
  // byte at low depths, and a larger picture.
  for (auto take : {Compressed, Raw, CompressedLater})
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{37, 5}, std::pair{640, 480}}) {
      auto original = NoisyBitmap(w, h, GetParam());
      const BitmapSnapshot snapshot = take(*original);
      // An empty snapshot restores to null, so this check separates a failed copy from a failed
      // restore.
      ASSERT_FALSE(snapshot.IsEmpty());
      auto restored = snapshot.Restore();
      ASSERT_TRUE(restored && restored->IsValid());
      EXPECT_EQ(restored->GetPixelFormat(), GetParam());
      EXPECT_EQ(restored->GetWidth(), w);
      EXPECT_EQ(restored->GetHeight(), h);
      // The stored bytes are compared instead of colours read through PixelAt, so bits that a
      // conversion to ARGB would drop count as well.
      EXPECT_EQ(StoredBytes(*restored), StoredBytes(*original)) << w << "x" << h;
      ColorPalette a, b;
      original->GetPalette(a);
      restored->GetPalette(b);
      EXPECT_EQ(a.Entries, b.Entries);
      EXPECT_EQ(restored->GetHorizontalResolution(), 300);
      EXPECT_EQ(restored->GetVerticalResolution(), 150);
      ASSERT_NE(restored->GetPropertyItem(0x010E), nullptr);
      EXPECT_EQ(restored->GetPropertyItem(0x010E)->Value, original->GetPropertyItem(0x010E)->Value);
    }
}

// The names of the formats become part of the test names, so a failure tells which pixel format it
// concerns.
INSTANTIATE_TEST_SUITE_P(Formats, SnapshotRoundTrip,
                         ::testing::Values(PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,
                                           PixelFormat16bppRGB565, PixelFormat16bppGrayScale, PixelFormat24bppRGB,
                                           PixelFormat32bppARGB, PixelFormat48bppRGB, PixelFormat64bppARGB),
                         [](const auto& info) { return std::string("F") + PixelFormatName(info.param); });

TEST(Snapshot, CompressesSmoothImagesAndRefusesInvalidOnes) {
  auto smooth = PatternBitmap(512, 512, PixelFormat24bppRGB, GradientPixel);
  const BitmapSnapshot s = BitmapSnapshot::Take(*smooth);
  // The pixels take 512 * 512 * 3 = 786432 bytes, so the compressed copy must stay below 78643.
  EXPECT_LT(s.CompressedSize(), size_t(512) * 512 * 3 / 10);
  BitmapSnapshot raw = BitmapSnapshot::TakeRaw(*smooth);
  EXPECT_TRUE(raw.IsRaw());
  // A row takes 512 * 3 = 1536 bytes, a multiple of 4, so the raw size has no padding in it.
  EXPECT_EQ(raw.CompressedSize(), size_t(512) * 512 * 3);
  raw.CompressInBackground();
  EXPECT_FALSE(raw.IsRaw());
  EXPECT_EQ(raw.CompressedSize(), s.CompressedSize());  // the same stream as compressing at once
  EXPECT_TRUE(BitmapSnapshot::TakeRaw(*Bitmap::Invalid()).IsEmpty());
  EXPECT_TRUE(BitmapSnapshot::Take(*Bitmap::Invalid()).IsEmpty());
  // A default snapshot holds nothing, and restoring it gives a null pointer and not an invalid
  // bitmap.
  EXPECT_EQ(BitmapSnapshot().Restore(), nullptr);
}

// A 20 x 10 image; each Crop edit makes it one pixel narrower, so the width
// tells which edit an undo step reached.
class UndoHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    ctrl = MakeControl(100, 100);
    LoadBitmap(*ctrl, PatternBitmap(20, 10, PixelFormat24bppRGB, GradientPixel));
  }
  // Crops from the left edge to one pixel less than the current width, and to a height of 10.
  // Whether the edit is pushed depends on the control's undo setting.
  void NarrowingEdit() { ctrl->Crop(0, 0, ctrl->GetWidth() - 1, 10); }
  std::unique_ptr<CVellumarkCtrl> ctrl;
};

TEST_F(UndoHistory, AfterALoadThereIsNothingToUndo) {
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 0);
  const auto before = AllPixels(*ctrl->Image());
  Call(*ctrl, "Undo");
  EXPECT_EQ(AllPixels(*ctrl->Image()), before);
  EXPECT_EQ(ctrl->History().Steps(), 0);
}

TEST_F(UndoHistory, UndoOfAQuarterTurnRestoresImageSizeAndRotation) {
  const auto before = AllPixels(*ctrl->Image());
  Call(*ctrl, "Rotate90");
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 1);
  EXPECT_EQ(ctrl->History().Record(1).Angle, 90);
  // The total starts at -1, so one quarter turn gives -1 + 90 = 89; undoing it leads back to -1.
  EXPECT_EQ(ctrl->History().TotalRotation(), 89);
  Call(*ctrl, "Undo");
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 0);
  EXPECT_EQ(ctrl->GetWidth(), 20);
  EXPECT_EQ(ctrl->View().DisplayWidth(), 20);
  EXPECT_EQ(ctrl->View().DisplayHeight(), 10);
  EXPECT_EQ(ctrl->History().TotalRotation(), -1);
  EXPECT_EQ(AllPixels(*ctrl->Image()), before);
}

// RotateByAngle counts from 0, unlike Rotate90: 30 is added and taken back, so the total after the
// undo is 0 and not -1.
TEST_F(UndoHistory, UndoOfARotationByAngleTakesBackItsAngleButNotThePlacement) {
  Call(*ctrl, "RotateByAngle", {Variant::Long(30)});
  EXPECT_EQ(ctrl->History().Record(1).Angle, 30);
  EXPECT_EQ((std::array{ctrl->History().Record(1).BaseWidth, ctrl->History().Record(1).BaseHeight}),
            (std::array{20, 10}));
  Call(*ctrl, "MoveXTo", {Variant::Long(7)});  // placement by Align off
  Call(*ctrl, "Undo");
  EXPECT_EQ(ctrl->History().TotalRotation(), 0);
  EXPECT_EQ(ctrl->GetWidth(), 20);
  EXPECT_EQ((std::array{ctrl->View().DisplayWidth(), ctrl->View().DisplayHeight()}), (std::array{20, 10}));
  // Undo brings back the image and its size, but the position set by MoveXTo and the switched-off
  // alignment stay.
  EXPECT_EQ(ctrl->View().ImageX(), 7);
  EXPECT_FALSE(ctrl->View().AutoAlign());
  // The sequence goes on from the undone angle: 0 + 90.
  Call(*ctrl, "RotateByAngle", {Variant::Long(90)});
  EXPECT_EQ(ctrl->History().TotalRotation(), 90);
  EXPECT_EQ((std::array{ctrl->GetWidth(), ctrl->GetHeight()}), (std::array{10, 20}));
}

TEST_F(UndoHistory, TwelveEditsKeepNineStepsBackToTheThirdEdit) {
  // Twelve edits take the width from 20 to 8, and each pushes an entry. The history holds the
  // current state and nine steps back, so the loaded image and the first two edits (20, 19 and 18)
  // are dropped.
  for (int i = 0; i < 12; ++i) NarrowingEdit();
  EXPECT_EQ(ctrl->GetWidth(), 8);
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 9);
  for (int i = 0; i < 9; ++i) Call(*ctrl, "Undo");
  EXPECT_EQ(ctrl->History().Steps(), 0);
  // The oldest entry left is the third edit, of width 17, and the tenth undo has nowhere further
  // to go.
  EXPECT_EQ(ctrl->GetWidth(), 20 - 3);
  EXPECT_EQ(ctrl->View().DisplayWidth(), 20 - 3);
  Call(*ctrl, "Undo");  // the loaded image is gone
  EXPECT_EQ(ctrl->GetWidth(), 20 - 3);
}

// The widths run 19, 18, 17, 16, but only 19 and 16 are pushed. Undo steps from the entry for 16
// to the one for 19, and the two between were not recorded.
TEST_F(UndoHistory, EditsWithoutSubmittingAreLostToUndo) {
  NarrowingEdit();  // pushed: width 19
  Put(*ctrl, "SumbitUndo", Variant::Bool(false));
  NarrowingEdit();
  NarrowingEdit();
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 1);
  EXPECT_EQ(ctrl->GetWidth(), 17);
  Put(*ctrl, "SumbitUndo", Variant::Bool(true));
  NarrowingEdit();  // pushed: width 16
  Call(*ctrl, "Undo");
  EXPECT_EQ(ctrl->GetWidth(), 19);
}

// A record keeps the size before rotation as its base. The quarter turn gives base 20 x 10, size
// 10 x 20 and angle 90, and the flip carries base and angle on.
TEST_F(UndoHistory, RecordsCarryTheBaseSizeThroughRotations) {
  Call(*ctrl, "Rotate90");
  Call(*ctrl, "Flip", {Variant::Bool(true)});
  NarrowingEdit();  // a crop starts a new base
  auto r = [&](int slot) { return ctrl->History().Record(slot); };
  EXPECT_EQ((std::array{r(1).BaseWidth, r(1).BaseHeight, r(1).Width, r(1).Height, r(1).Angle}),
            (std::array{20, 10, 10, 20, 90}));
  EXPECT_EQ((std::array{r(2).BaseWidth, r(2).BaseHeight, r(2).Angle}), (std::array{20, 10, 90}));
  // The crop takes the turned image from 10 x 20 to 9 x 10; this size becomes the new base and the
  // angle goes back to 0.
  EXPECT_EQ((std::array{r(3).BaseWidth, r(3).BaseHeight, r(3).Width, r(3).Angle}), (std::array{9, 10, 9, 0}));
  EXPECT_FALSE(ctrl->History().GeometryChanged());
}

TEST_F(UndoHistory, UndoOntoAnEmptySlotLeavesNoImage) {
  // The empty image of a cleared control cannot be copied: its entry is empty.
  ctrl->SetCurrentImage(Bitmap::Invalid());
  ctrl->PushUndo();
  ctrl->PushUndo();
  EXPECT_FALSE(ctrl->History().Holds(1));
  // The step back from slot 2 reaches slot 1, which holds nothing, so the current image becomes
  // null.
  Call(*ctrl, "Undo");
  EXPECT_EQ(ctrl->Image(), nullptr);
  EXPECT_EQ(Call(*ctrl, "GetWidth").AsLong(), 0);
  Call(*ctrl, "Undo");  // no current image: nothing happens
  // The count stays at 1: with no current image the second undo returns without moving, although
  // slot 0 lies below.
  EXPECT_EQ(ctrl->History().Steps(), 1);
}

TEST(UndoWithoutImage, PushAndUndoDoNothing) {
  // No image has been loaded, so PushUndo has nothing to copy and must not count a step.
  auto ctrl = MakeControl();
  ctrl->PushUndo();
  Call(*ctrl, "Undo");
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 0);
}

}  // namespace
}  // namespace vellumark
