// The drawing work of one metafile is bounded: fills, strokes, blits and
// text are charged by the pixels they touch, and a file past its budget is
// refused instead of keeping the player busy.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codecs/codec_registry.h"
#include "platform/metafile/metafile.h"
#include "support/metafile_builder.h"

namespace vellumark {
namespace {

using testing::Bytes;
using testing::EmfBuilder;
using testing::PlusRecord;
using testing::WmfBuilder;

using enum testing::Emr;

// EMF+ records: the header and one FillRects record of `count` solid
// rectangles covering (0, 0)-(side, side).
Bytes PlusFullFrameFills(int count, float side) {
  Bytes plus = PlusRecord(0x4001, 0, Bytes().U32(0xDBC01002).U32(0).U32(96).U32(96));
  Bytes rects;
  rects.U32(0xFFFF0000).U32(uint32_t(count));
  for (int i = 0; i < count; ++i) rects.F32(0).F32(0).F32(side).F32(side);
  plus.Append(PlusRecord(0x400A, 0x8000, rects));
  return plus.Append(PlusRecord(0x4002, 0, Bytes{}));
}

// A red brush and no pen, then `count` rectangles over the whole frame.
EmfBuilder& FullFrameRectangles(EmfBuilder& emf, int count, int side) {
  emf.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0}).Record(EMR_SELECTOBJECT, {1});
  emf.Record(EMR_SELECTOBJECT, {int32_t(0x80000008)});  // NULL_PEN
  for (int i = 0; i < count; ++i) emf.Record(EMR_RECTANGLE, {0, 0, side, side});
  return emf;
}

// "HHHH" at (0, 0) in a font of `em` pixels.
EmfBuilder& LargeText(EmfBuilder& emf, int em) {
  Bytes font;
  font.U32(1).Words({-em, 0, 0, 0, 400}).U8(0).U8(0).U8(0).U8(0).U32(0);
  const std::u16string face = u"Liberation Sans";
  for (size_t i = 0; i < 32; ++i) font.U16(i < face.size() ? face[i] : 0);
  Bytes text;
  text.Words({0, 0, -1, -1}).U32(1).F32(1).F32(1);                               // bounds, graphics mode, scales
  text.Words({0, 0}).U32(4).U32(8 + 28 + 40).U32(0).Words({0, 0, 0, 0}).U32(0);  // EMRTEXT
  for (char16_t c : std::u16string(u"HHHH")) text.U16(c);
  return emf.Record(EMR_EXTCREATEFONTINDIRECTW, font).Record(EMR_SELECTOBJECT, {1}).Record(EMR_EXTTEXTOUTW, text);
}

TEST(MetafileDrawingWork, IsChargedByThePixelsEachCallTouches) {
  // A 200 x 200 frame with a budget of ten frames.
  constexpr int kSide = 200;
  MetafilePlayOptions options;
  options.maxDrawPixels = 10 * kSide * kSide;
  const auto emf = [](auto&& build) {
    EmfBuilder e(kSide, kSide);
    build(e);
    return e.Build();
  };
  WmfBuilder wmf(0, 0, kSide, kSide, 96);
  wmf.Record(0x02FA, {5, 0, 0, 0, 0}).Record(0x012D, {0});  // no pen
  wmf.Record(0x02FC, {0, 0xFF, 0, 0}).Record(0x012D, {1});  // red brush
  for (int i = 0; i < 11; ++i) wmf.Record(0x041B, {kSide, kSide, 0, 0});
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool drawn;
  } cases[] = {
      {"nine full-frame rectangles", emf([](EmfBuilder& e) { FullFrameRectangles(e, 9, kSide); }), true},
      {"eleven full-frame rectangles", emf([](EmfBuilder& e) { FullFrameRectangles(e, 11, kSide); }), false},
      {"eleven rectangles of one path", emf([](EmfBuilder& e) {
         FullFrameRectangles(e.Record(EMR_BEGINPATH, {}), 11, kSide);
         e.Record(EMR_ENDPATH, {}).Record(EMR_FILLPATH, {0, 0, kSide, kSide});
       }),
       false},
      // Charged by their length, not by the frame their bounds span.
      {"two hundred diagonal lines", emf([](EmfBuilder& e) {
         for (int i = 0; i < 200; ++i) e.Record(EMR_MOVETOEX, {0, 0}).Record(EMR_LINETO, {kSide, kSide});
       }),
       true},
      {"a hundred fills clipped to a corner", emf([](EmfBuilder& e) {
         FullFrameRectangles(e.Record(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10}), 100, kSide);
       }),
       true},
      {"eleven EMF+ rectangles of one record", emf([](EmfBuilder& e) { e.Plus(PlusFullFrameFills(11, kSide)); }),
       false},
      {"eleven WMF rectangles", wmf.Build(), false},
      {"text of a small font", emf([](EmfBuilder& e) { LargeText(e, 20); }), true},
  };
  for (const auto& c : cases) {
    auto b = PlayMetafile(c.file.data(), c.file.size(), options);
    EXPECT_EQ(b->IsValid(), c.drawn) << c.name;
    if (!c.drawn) {
      EXPECT_EQ(b->GetLastStatus(), OutOfMemory) << c.name;
      EXPECT_NE(b->GetDecodeNote().find("work limit"), std::string::npos) << c.name << ": " << b->GetDecodeNote();
    }
  }
  // Text is charged by the box of its glyphs.
  const auto text = emf([](EmfBuilder& e) { LargeText(e, 180); });
  options.maxDrawPixels = kSide * kSide / 4;
  EXPECT_FALSE(PlayMetafile(text.data(), text.size(), options)->IsValid());
  options.maxDrawPixels = 2 * kSide * kSide;
  EXPECT_TRUE(PlayMetafile(text.data(), text.size(), options)->IsValid());
}

// Records are counted too (the fuzzing configuration plays a thousand or so;
// the product has no such bound): a file within the count plays as without
// one, a file past it is refused, whichever of its kinds of records runs over.
TEST(MetafileDrawingWork, ARecordBudgetPlaysWhatFitsAndRefusesTheRest) {
  constexpr int kSide = 40;
  EmfBuilder gdi(kSide, kSide);
  FullFrameRectangles(gdi, 20, kSide / 2);
  EmfBuilder plus(kSide, kSide);
  plus.Plus(PlusFullFrameFills(1, kSide / 2));
  WmfBuilder wmf(0, 0, kSide, kSide, 96);
  wmf.Record(0x02FC, {0, 0xFF, 0, 0}).Record(0x012D, {0});  // red brush
  for (int i = 0; i < 20; ++i) wmf.Record(0x041B, {kSide / 2, kSide / 2, 0, 0});
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {{"EMF", gdi.Build()}, {"EMF+", plus.Build()}, {"WMF", wmf.Build()}};
  for (const auto& c : cases) {
    const auto unbounded = PlayMetafile(c.file.data(), c.file.size(), MetafilePlayOptions{});
    ASSERT_TRUE(unbounded->IsValid()) << c.name;
    MetafilePlayOptions options;
    options.maxRecords = 100;
    const auto within = PlayMetafile(c.file.data(), c.file.size(), options);
    ASSERT_TRUE(within->IsValid()) << c.name;
    for (int y = 0; y < kSide; ++y)
      ASSERT_EQ(0, std::memcmp(within->Row(y), unbounded->Row(y), kSide * 4)) << c.name << " row " << y;
    options.maxRecords = 3;
    const auto past = PlayMetafile(c.file.data(), c.file.size(), options);
    EXPECT_EQ(past->GetLastStatus(), OutOfMemory) << c.name;
    EXPECT_NE(past->GetDecodeNote().find("work limit of 3 records"), std::string::npos)
        << c.name << ": " << past->GetDecodeNote();
  }
}

// An 11 KB EMF+ of a 16000 x 16000 frame filled by 700 full-frame rectangles
// (65 s of drawing) is refused by the decoder once the product's budget is
// spent, a few frames in.
TEST(MetafileDrawingWork, ManyFullFrameFillsOfAHugeFrameAreRefused) {
  EmfBuilder emf(16000, 16000);
  const std::vector<uint8_t> file = emf.Plus(PlusFullFrameFills(700, 16000)).Build();
  ASSERT_LT(file.size(), 12u << 10);
  auto b = LoadBitmapFromMemory(file.data(), file.size());
  EXPECT_EQ(b->GetLastStatus(), OutOfMemory);
  EXPECT_NE(b->GetDecodeNote().find("work limit"), std::string::npos) << b->GetDecodeNote();
}

// Found by the EMF fuzz target: a 6 KB file whose dotted pen (round caps,
// 443 million device pixels wide) kept Cairo in one stroke for minutes on a
// 190 x 115 frame. Such a pen is beyond any budget.
TEST(MetafileDrawingWork, APenFarWiderThanAnyFrameIsRefused) {
  std::ifstream in(std::string(VELLUMARK_SOURCE_DIR) +
                       "/tests/fuzz/regressions/emf/timeout-ec70aa56dabc59593c2ed3467fb900313410ac3a",
                   std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(file.size(), 6184u);
  auto b = LoadBitmapFromMemory(file.data(), file.size());
  EXPECT_EQ(b->GetLastStatus(), OutOfMemory);
  EXPECT_NE(b->GetDecodeNote().find("work limit"), std::string::npos) << b->GetDecodeNote();
}

}  // namespace
}  // namespace vellumark
