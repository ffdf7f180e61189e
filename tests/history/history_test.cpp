// The undo history on its own: entries and records, the oldest entry
// dropped when the slots are full, and the rotation bookkeeping.
#include "history/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/drawing/graphics.h"
#include "support/editing.h"
#include "support/fixtures.h"
#include "support/platform_fixtures.h"

namespace vellumark {
namespace {

std::unique_ptr<Bitmap> Sized(int w, int h) { return FilledBitmap(w, h, PixelFormat24bppRGB, 0xFF336699); }

TEST(History, StartHoldsTheImageAsEntryZeroWithNoRotationSequence) {
  CHistory history;
  const auto image = Sized(20, 10);
  history.Start(image.get());
  EXPECT_EQ(history.Steps(), 0);
  EXPECT_TRUE(history.Holds(0));
  const UndoRecord r = history.Record(0);
  EXPECT_EQ((std::array{r.BaseWidth, r.BaseHeight, r.Width, r.Height, r.Angle}), (std::array{20, 10, 20, 10, 0}));
  EXPECT_EQ(history.TotalRotation(), -1);
  EXPECT_FALSE(history.InRotationSequence());
  EXPECT_FALSE(history.StepBack());  // nothing to undo
}

TEST(History, FullSlotsDropTheOldestEntryAndStepBackRestoresInOrder) {
  CHistory history;
  history.Start(Sized(30, 10).get());
  for (int w = 29; w >= 18; --w) history.Push(*Sized(w, 10));  // twelve pushes
  EXPECT_EQ(history.Steps(), CHistory::kSlots - 1);
  // The loaded image and the first two pushes are gone: the oldest entry is
  // the image after the third push (width 27).
  for (int expected = 19; expected <= 27; ++expected) {
    auto step = history.StepBack();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->Width, expected);
    ASSERT_NE(step->Image, nullptr);
    EXPECT_EQ(step->Image->GetWidth(), expected);
  }
  EXPECT_EQ(history.Steps(), 0);
  EXPECT_FALSE(history.StepBack());
}

TEST(History, GeometryChangesCarryTheBaseSizeAndAngleIntoTheNextPush) {
  CHistory history;
  history.Start(Sized(20, 10).get());
  history.NoteQuarterTurn(90);
  history.Push(*Sized(10, 20));
  EXPECT_FALSE(history.GeometryChanged());
  history.NoteFlip();
  history.Push(*Sized(10, 20));
  history.Push(*Sized(9, 20));  // an ordinary edit starts a new base
  auto fields = [&](int slot) {
    const UndoRecord r = history.Record(slot);
    return std::array{r.BaseWidth, r.BaseHeight, r.Width, r.Height, r.Angle};
  };
  EXPECT_EQ(fields(1), (std::array{20, 10, 10, 20, 90}));
  EXPECT_EQ(fields(2), (std::array{20, 10, 10, 20, 90}));  // the flip records the last rotation
  EXPECT_EQ(fields(3), (std::array{9, 20, 9, 20, 0}));
  EXPECT_EQ(history.TotalRotation(), 89);
  history.StepBack();
  history.StepBack();
  EXPECT_EQ(history.TotalRotation(), -1);
}

TEST(History, TotalRotationKeeps360AndWrapsAboveIt) {
  CHistory history;
  EXPECT_TRUE(history.NoteAngleRotation(90));  // starts a sequence at its angle
  EXPECT_FALSE(history.NoteAngleRotation(90));
  EXPECT_EQ(history.TotalRotation(), 180);
  for (int expected : {270, 360, 90}) {
    history.NoteQuarterTurn(90);
    EXPECT_EQ(history.TotalRotation(), expected);
  }
  history.NoteQuarterTurn(270);
  EXPECT_EQ(history.TotalRotation(), 360);
  EXPECT_EQ(history.LastRotation(), 270);
}

TEST(History, ClearEndsTheSequenceAndEmptiesEntryZero) {
  CHistory history;
  history.Start(Sized(20, 10).get());
  history.NoteAngleRotation(30);
  history.HoldRotateSource(Sized(20, 10));
  history.Push(*Sized(25, 20));
  history.Clear();
  EXPECT_EQ(history.Steps(), 0);
  EXPECT_FALSE(history.Holds(0));
  EXPECT_FALSE(history.Holds(1));
  EXPECT_EQ(history.Record(0).Width, 0);
  EXPECT_FALSE(history.InRotationSequence());
  EXPECT_EQ(history.TotalRotation(), -1);
  EXPECT_TRUE(history.NoteAngleRotation(10));  // a new sequence
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// Only the newest copy is held raw; the older ones were compressed on the
// worker, and every copy restores the image it was taken of.
TEST(UndoStore, KeepsOnlyTheNewestCopyRawAndRestoresEveryCopy) {
  CUndoStore store;
  std::vector<std::unique_ptr<Bitmap>> images;
  for (int i = 0; i < 4; ++i) {
    images.push_back(PatternBitmap(64 + i, 40, PixelFormat24bppRGB, GradientPixel));
    store.Store(i, *images.back());
  }
  store.DropOldest();  // slots 0..2 now hold images 1..3
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(store.Holds(slot), true);
    auto restored = store.Restore(slot);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->GetWidth(), images[slot + 1]->GetWidth());
    EXPECT_EQ(StoredBytes(*restored), StoredBytes(*images[slot + 1])) << slot;
  }
  EXPECT_LT(store.HeldBytes(), 2 * size_t(67) * 40 * 3);  // one raw copy, two compressed
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// Nine edits, each brightening another band of a noisy image in place: the
// older copies are held as their differences to the next copy (far smaller
// than the image), and stepping down restores every copy exactly.
TEST(UndoStore, CopiesOfPartialEditsAreHeldAsDifferencesAndStepDownExactly) {
  constexpr int kW = 300, kH = 200, kBand = kH / 10;
  auto image = RandomBitmap(kW, kH, PixelFormat24bppRGB, 7);
  CUndoStore store;
  std::vector<std::vector<uint8_t>> expected;
  for (int k = 0; k < CUndoStore::kSlots; ++k) {
    for (int y = k * kBand; k > 0 && y < (k + 1) * kBand; ++y)
      for (int i = 0; i < kW * 3; ++i) image->Row(y)[i] = static_cast<uint8_t>(std::min(255, image->Row(y)[i] + 24));
    expected.push_back(StoredBytes(*image));
    store.Store(k, *image);
  }
  const size_t raw = size_t(image->Stride()) * kH;
  EXPECT_LT(store.HeldBytes(), raw + 9 * raw / 4);  // copies compressed on their own would be ~9 x raw
  for (int top = CUndoStore::kSlots - 1; top > 0; --top) {
    auto restored = store.StepDown(top);
    ASSERT_TRUE(restored) << top;
    EXPECT_EQ(StoredBytes(*restored), expected[top - 1]) << top;
    EXPECT_FALSE(store.Holds(top));
  }
}

// The newest copy shares the image's pixels: every way of writing the image
// afterwards leaves the copy as it was, including a Graphics that was
// already drawing in place when the copy was taken.
TEST(UndoStore, WritesToTheImageAfterAPushLeaveTheCopyAlone) {
  using Write = void (*)(Bitmap&, std::unique_ptr<Graphics>&);
  const struct {
    const char* name;
    Write write;
  } kWrites[] = {
      {"row", [](Bitmap& b, std::unique_ptr<Graphics>&) { b.Row(3)[5] ^= 0xFF; }},
      {"scan0", [](Bitmap& b, std::unique_ptr<Graphics>&) { b.Scan0()[0] ^= 0xFF; }},
      {"half turn", [](Bitmap& b, std::unique_ptr<Graphics>&) { b.RotateFlip(Rotate180FlipNone); }},
      {"write lock",
       [](Bitmap& b, std::unique_ptr<Graphics>&) {
         BitmapData d{};
         ASSERT_EQ(b.LockBits(Rect{0, 0, 4, 4}, ImageLockModeWrite, b.GetPixelFormat(), &d), Ok);
         std::memset(d.Scan0, 0x5A, 16);
         b.UnlockBits(&d);
       }},
      {"graphics kept", [](Bitmap&, std::unique_ptr<Graphics>& g) { g->Clear(0xFF00FF00); }},
  };
  for (const auto& w : kWrites)
    for (PixelFormat f : {PixelFormat32bppPARGB, PixelFormat24bppRGB}) {  // Graphics in place, through a shadow
      auto image = RandomBitmap(16, 12, f, 3);
      // Only the drawing case keeps a Graphics: a shadow's flush would
      // write its older pixels over the other writes.
      std::unique_ptr<Graphics> g;
      if (w.write == kWrites[std::size(kWrites) - 1].write) g = Graphics::FromImage(*image);
      CUndoStore store;
      store.Store(0, *image);
      const std::vector<uint8_t> before = StoredBytes(*image);
      w.write(*image, g);
      g.reset();  // flushes
      EXPECT_NE(StoredBytes(*image), before) << w.name;
      auto copy = store.Restore(0);
      ASSERT_TRUE(copy) << w.name;
      EXPECT_EQ(StoredBytes(*copy), before) << w.name;
    }
}

// Pushes in quick succession leave several compressions running: stepping
// down still restores every copy exactly, and dropping, replacing or
// releasing copies whose compression runs stops it without waiting for its
// end or leaking its rows.
TEST(UndoStore, CopiesStillBeingCompressedRestoreExactlyOrGoAway) {
  constexpr int kW = 1200, kH = 900, kBand = kH / 6;  // noise: slow to compress
  auto image = RandomBitmap(kW, kH, PixelFormat24bppRGB, 11);
  CUndoStore store;
  std::vector<std::vector<uint8_t>> expected;
  for (int k = 0; k < 6; ++k) {
    for (int y = k * kBand; k > 0 && y < (k + 1) * kBand; ++y) image->Row(y)[0] ^= 0x5A;
    expected.push_back(StoredBytes(*image));
    store.Store(k, *image);
  }
  store.DropOldest();  // slot 0 may be compressing
  for (int top = 4; top > 0; --top) {
    auto restored = store.StepDown(top);
    ASSERT_TRUE(restored) << top;
    EXPECT_EQ(StoredBytes(*restored), expected[top]) << top;
  }
  for (int round = 0; round < 3; ++round) {
    store.Store(1, *RandomBitmap(kW, kH, PixelFormat24bppRGB, round));  // slot 0 starts compressing
    if (round == 0) store.Store(0, *image);                             // replaced
    if (round == 1) store.ReleaseAll();                                 // released
    if (round == 2) store.DropOldest();                                 // dropped
  }
  store.Store(0, *image);
  store.Store(1, *RandomBitmap(kW, kH, PixelFormat24bppRGB, 5));
  auto restored = store.Restore(0);
  ASSERT_TRUE(restored);
  EXPECT_EQ(StoredBytes(*restored), StoredBytes(*image));
}

}  // namespace
}  // namespace vellumark
