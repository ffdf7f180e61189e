// The metafile player on small files built record by record: frame and
// resolution, mapping, DC stack, clipping, brushes, pens, text, paths,
// bitmaps, EMF+ preference and refusal of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/metafile/metafile.h"
#include "support/fixtures.h"
#include "support/metafile_builder.h"

namespace vellumark {
namespace {

using testing::Bytes;
using testing::EmfBuilder;
using testing::PlusRecord;
using testing::WmfBuilder;

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // COLORREF
constexpr ARGB kOpaqueRed = 0xFFFF0000, kOpaqueBlue = 0xFF0000FF, kClear = 0;

using enum testing::Emr;

std::unique_ptr<Bitmap> Play(const std::vector<uint8_t>& file) { return PlayMetafile(file.data(), file.size()); }

// An EMF that fills with a red brush and no pen after `setup` records.
EmfBuilder RedFill(int w, int h) {
  EmfBuilder emf(w, h);
  emf.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, int32_t(kRed), 0}).Record(EMR_SELECTOBJECT, {1});
  emf.Record(EMR_SELECTOBJECT, {int32_t(0x80000008)});  // NULL_PEN
  return emf;
}

// 24-bit bottom-up DIB header and rows for the given top-down pixels
// (COLORREF-style 0xBBGGRR values).
Bytes Dib24(int w, int h, const std::vector<uint32_t>& topDown, Bytes& bits) {
  Bytes info;
  info.U32(40).I32(w).I32(h).U16(1).U16(24).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = topDown[size_t(y * w + x)];
      bits.U8(c >> 16).U8(c >> 8).U8(c);
    }
    bits.Pad4();
  }
  return info;
}

TEST(MetafilePlayer, FramesAndResolutions) {
  const auto emf = EmfBuilder(40, 30).Build();
  MetafileFrame frame;
  ASSERT_EQ(ReadMetafileFrame(emf.data(), emf.size(), frame), Ok);
  EXPECT_EQ(frame.kind, MetafileKind::Emf);
  auto b = Play(emf);
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(b->GetWidth(), 40);
  EXPECT_EQ(b->GetHeight(), 30);
  EXPECT_EQ(b->GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_NEAR(b->GetHorizontalResolution(), 96.0f, 0.01f);
  EXPECT_EQ(PixelAt(*b, 5, 5), kClear);  // nothing drawn is transparent

  // Placeable WMF: its bounding box at its own units per inch.
  auto placeable = Play(WmfBuilder(0, 0, 200, 100, 1000).Build());
  ASSERT_TRUE(placeable->IsValid());
  EXPECT_EQ(placeable->GetWidth(), 200);
  EXPECT_EQ(placeable->GetHeight(), 100);
  EXPECT_FLOAT_EQ(placeable->GetVerticalResolution(), 1000.0f);

  // Plain WMF: the first window extent at 96 dpi.
  auto plain = Play(WmfBuilder(0, 0, 0, 0, 0).Record(0x020C, {30, 50}).Build());
  ASSERT_TRUE(plain->IsValid());
  EXPECT_EQ(plain->GetWidth(), 50);
  EXPECT_EQ(plain->GetHeight(), 30);
  // Without a window: the bounds of what it draws (a white box, no pen, at
  // (20, 30)-(60, 50)); drawing nothing, it is refused.
  auto drawn = Play(WmfBuilder(0, 0, 0, 0, 0)
                        .Record(0x02FA, {5, 0, 0, 0, 0})
                        .Record(0x012D, {0})
                        .Record(0x041B, {50, 60, 30, 20})
                        .Build());
  ASSERT_TRUE(drawn->IsValid());
  EXPECT_EQ(drawn->GetWidth(), 40);
  EXPECT_EQ(drawn->GetHeight(), 20);
  EXPECT_EQ(PixelAt(*drawn, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(*drawn, 39, 19), 0xFFFFFFFFu);
  EXPECT_FALSE(Play(WmfBuilder(0, 0, 0, 0, 0).Record(0x0201, {0, 0}).Build())->IsValid());

  // A frame beyond the pixel limit is drawn at the largest resolution that
  // fits, keeping its physical size; a limit below one pixel refuses it.
  MetafilePlayOptions small;
  small.maxPixelBytes = 1000;
  auto fitted = PlayMetafile(emf.data(), emf.size(), small);
  ASSERT_TRUE(fitted->IsValid());
  EXPECT_LE(fitted->GetWidth() * fitted->GetHeight() * 4, 1000);
  EXPECT_GE(fitted->GetWidth(), 17);
  EXPECT_NEAR(fitted->GetWidth() / fitted->GetHorizontalResolution(), 40 / 96.0, 0.03);
  EXPECT_NEAR(fitted->GetHeight() / fitted->GetVerticalResolution(), 30 / 96.0, 0.03);
  MetafilePlayOptions tiny;
  tiny.maxPixelBytes = 3;
  EXPECT_EQ(PlayMetafile(emf.data(), emf.size(), tiny)->GetLastStatus(), OutOfMemory);
  // A truncated file is refused as malformed before its frame is allocated.
  const std::vector<uint8_t> cut(emf.begin(), emf.end() - 4);
  EXPECT_EQ(PlayMetafile(cut.data(), cut.size(), small)->GetLastStatus(), UnknownImageFormat);
  // Scaled-down playback keeps the aspect and scales the resolution.
  MetafilePlayOptions thumb;
  thumb.maxDimension = 20;
  auto scaled = PlayMetafile(emf.data(), emf.size(), thumb);
  EXPECT_EQ(scaled->GetWidth(), 20);
  EXPECT_EQ(scaled->GetHeight(), 15);
  EXPECT_NEAR(scaled->GetHorizontalResolution(), 48.0f, 0.01f);
}

// Each case fills the logical rectangle (0, 0)-(10, 10) after its own
// mapping records and names a pixel that must be red and one that must stay clear.
struct MappingCase {
  const char* name;
  std::vector<std::pair<uint32_t, std::vector<int32_t>>> setup;
  Point red, clear;
};

TEST(MetafilePlayer, MappingModesWindowsViewportsAndWorldTransforms) {
  const float two = 2.0f, twenty = 20.0f;
  int32_t twoBits, twentyBits, oneBits, zeroBits = 0;
  const float one = 1.0f;
  std::memcpy(&twoBits, &two, 4), std::memcpy(&twentyBits, &twenty, 4), std::memcpy(&oneBits, &one, 4);
  const std::vector<MappingCase> cases = {
      {"text", {}, {5, 5}, {15, 15}},
      {"anisotropic",
       {{EMR_SETMAPMODE, {8}}, {EMR_SETWINDOWEXTEX, {10, 10}}, {EMR_SETVIEWPORTEXTEX, {40, 20}}},
       {35, 15},
       {35, 25}},
      {"isotropic keeps the smaller scale",
       {{EMR_SETMAPMODE, {7}}, {EMR_SETWINDOWEXTEX, {10, 10}}, {EMR_SETVIEWPORTEXTEX, {40, 20}}},
       {15, 15},
       {25, 15}},
      {"window origin", {{EMR_SETWINDOWORGEX, {-20, 0}}}, {25, 5}, {5, 5}},
      // 0.1 mm units with y up: (0, 0)-(10, 10) lies above the top edge, so
      // the window origin moves it down.
      {"lometric", {{EMR_SETMAPMODE, {2}}, {EMR_SETWINDOWORGEX, {0, 50}}}, {2, 16}, {2, 22}},
      {"world transform",
       {{EMR_SETWORLDTRANSFORM, {twoBits, zeroBits, zeroBits, oneBits, twentyBits, zeroBits}}},
       {35, 5},
       {15, 5}},
      {"restored DC", {{EMR_SAVEDC, {}}, {EMR_SETWINDOWORGEX, {-20, 0}}, {EMR_RESTOREDC, {-1}}}, {5, 5}, {25, 5}},
      {"restore with a bad index is ignored", {{EMR_SETWINDOWORGEX, {-20, 0}}, {EMR_RESTOREDC, {-5}}}, {25, 5}, {5, 5}},
  };
  for (const MappingCase& c : cases) {
    EmfBuilder emf = RedFill(60, 40);
    for (const auto& [type, words] : c.setup) {
      Bytes b;
      for (int32_t w : words) b.I32(w);
      emf.Record(type, b);
    }
    emf.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    auto b = Play(emf.Build());
    ASSERT_TRUE(b->IsValid()) << c.name;
    EXPECT_EQ(PixelAt(*b, c.red.X, c.red.Y), kOpaqueRed) << c.name;
    EXPECT_EQ(PixelAt(*b, c.clear.X, c.clear.Y), kClear) << c.name;
  }
}

TEST(MetafilePlayer, PlaceableWmfWindowMapsOntoTheFrame) {
  // Window 1000 x 1000 onto a 100 x 100 frame: (500, 500)-(1000, 1000) is the lower right quarter.
  auto b = Play(WmfBuilder(0, 0, 100, 100, 96)
                    .Record(0x020B, {0, 0})
                    .Record(0x020C, {1000, 1000})
                    .Record(0x02FC, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0})  // solid red brush, slot 0
                    .Record(0x012D, {0})
                    .Record(0x02FA, {5, 0, 0, 0, 0})  // null pen, slot 1
                    .Record(0x012D, {1})
                    .Record(0x041B, {1000, 1000, 500, 500})
                    .Build());
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(PixelAt(*b, 75, 75), kOpaqueRed);
  EXPECT_EQ(PixelAt(*b, 25, 25), kClear);
}

TEST(MetafilePlayer, ClippingRectangles) {
  auto b = Play(RedFill(40, 40)
                    .Record(EMR_INTERSECTCLIPRECT, {0, 0, 20, 40})
                    .Record(EMR_EXCLUDECLIPRECT, {0, 0, 10, 10})
                    .Record(EMR_RECTANGLE, {0, 0, 40, 40})
                    .Build());
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(PixelAt(*b, 15, 5), kOpaqueRed);
  EXPECT_EQ(PixelAt(*b, 5, 5), kClear);    // excluded
  EXPECT_EQ(PixelAt(*b, 30, 30), kClear);  // outside the intersection
}

TEST(MetafilePlayer, HatchAndPatternBrushes) {
  // Cross hatch in blue on a transparent background.
  auto hatch = Play(EmfBuilder(16, 16)
                        .Record(EMR_SETBKMODE, {1})
                        .Record(EMR_CREATEBRUSHINDIRECT, {1, 2, int32_t(kBlue), 4})
                        .Record(EMR_SELECTOBJECT, {1})
                        .Record(EMR_SELECTOBJECT, {int32_t(0x80000008)})
                        .Record(EMR_RECTANGLE, {0, 0, 16, 16})
                        .Build());
  ASSERT_TRUE(hatch->IsValid());
  int blue = 0, clear = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const ARGB p = PixelAt(*hatch, x, y);
      blue += p == kOpaqueBlue, clear += p == kClear;
    }
  EXPECT_EQ(blue, 15);  // one row and one column of the 8 x 8 cell
  EXPECT_EQ(clear, 49);

  // A 2 x 2 pattern repeats across the fill.
  Bytes bits;
  const Bytes info = Dib24(2, 2, {kRed, kBlue, kBlue, kRed}, bits);
  Bytes brush;
  brush.U32(1).U32(0).U32(32).U32(uint32_t(info.Size())).U32(uint32_t(32 + info.Size())).U32(uint32_t(bits.Size()));
  brush.Append(info).Append(bits);
  auto pattern = Play(EmfBuilder(8, 8)
                          .Record(EMR_CREATEDIBPATTERNBRUSHPT, brush)
                          .Record(EMR_SELECTOBJECT, {1})
                          .Record(EMR_SELECTOBJECT, {int32_t(0x80000008)})
                          .Record(EMR_RECTANGLE, {0, 0, 8, 8})
                          .Build());
  ASSERT_TRUE(pattern->IsValid());
  EXPECT_EQ(PixelAt(*pattern, 4, 6), kOpaqueRed);
  EXPECT_EQ(PixelAt(*pattern, 5, 6), kOpaqueBlue);
  EXPECT_EQ(PixelAt(*pattern, 5, 7), kOpaqueRed);
}

TEST(MetafilePlayer, MonochromeWmfPatternsTakeDcColoursOnlyAsBsPattern) {
  // A 1-bit 8 x 8 DIB, all bits set, with a colour table of black (0) and
  // red (1): BS_DIBPATTERN keeps red; BS_PATTERN takes the background colour
  // (blue) for set bits.
  Bytes dib;
  dib.U32(40).I32(8).I32(8).U16(1).U16(1).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  dib.U32(0).U32(0x00FF0000);  // RGBQUADs: black, red
  for (int y = 0; y < 8; ++y) dib.U32(0xFF);
  struct Case {
    int style;
    ARGB expected;
  } const cases[] = {{5, kOpaqueRed}, {3, kOpaqueBlue}};
  for (const Case& c : cases) {
    Bytes brush;
    brush.U16(uint32_t(c.style)).U16(0).Append(dib);
    auto b = Play(WmfBuilder(0, 0, 16, 16, 96)
                      .Record(0x020B, {0, 0})
                      .Record(0x020C, {16, 16})
                      .Record(0x0201, {int(kBlue & 0xFFFF), int(kBlue >> 16)})  // SETBKCOLOR
                      .Record(0x0209, {0, 0})                                   // SETTEXTCOLOR black
                      .Record(0x0142, brush)
                      .Record(0x012D, {0})
                      .Record(0x02FA, {5, 0, 0, 0, 0})
                      .Record(0x012D, {1})
                      .Record(0x041B, {16, 16, 0, 0})
                      .Build());
    ASSERT_TRUE(b->IsValid()) << c.style;
    EXPECT_EQ(PixelAt(*b, 5, 5), c.expected) << "style " << c.style;
  }
}

TEST(MetafilePlayer, PensAtWholeCoordinatesCoverWholePixels) {
  // A horizontal line at y = 10: odd widths centre on row 10, even widths on
  // the boundary between rows 9 and 10, as GDI draws them.
  struct Case {
    int width, firstRow, lastRow;
  } const cases[] = {{1, 10, 10}, {2, 9, 10}, {3, 9, 11}, {4, 8, 11}};
  for (const Case& c : cases) {
    auto b = Play(EmfBuilder(20, 20)
                      .Record(EMR_CREATEPEN, {1, 0, c.width, 0, int32_t(kBlue)})
                      .Record(EMR_SELECTOBJECT, {1})
                      .Record(EMR_MOVETOEX, {2, 10})
                      .Record(EMR_LINETO, {18, 10})
                      .Build());
    ASSERT_TRUE(b->IsValid()) << c.width;
    for (int y = 6; y <= 14; ++y) {
      const bool inside = y >= c.firstRow && y <= c.lastRow;
      EXPECT_EQ(PixelAt(*b, 10, y), inside ? kOpaqueBlue : kClear) << "width " << c.width << " row " << y;
    }
  }
}

TEST(MetafilePlayer, PensLinesShapesAndPaths) {
  auto b = Play(EmfBuilder(60, 40)
                    .Record(EMR_CREATEPEN, {1, 0, 3, 0, int32_t(kBlue)})  // 3 units wide
                    .Record(EMR_SELECTOBJECT, {1})
                    .Record(EMR_MOVETOEX, {0, 20})
                    .Record(EMR_LINETO, {20, 20})
                    .Record(EMR_CREATEBRUSHINDIRECT, {2, 0, int32_t(kRed), 0})
                    .Record(EMR_SELECTOBJECT, {2})
                    .Record(EMR_SELECTOBJECT, {int32_t(0x80000008)})
                    .Record(EMR_ELLIPSE, {20, 0, 40, 20})
                    .Record(EMR_PIE, {40, 20, 60, 40, 60, 30, 50, 20})  // quarter from 0 to 90 degrees
                    .Record(EMR_BEGINPATH, {})
                    .Record(EMR_MOVETOEX, {0, 25})
                    .Record(EMR_LINETO, {20, 25})
                    .Record(EMR_LINETO, {0, 40})
                    .Record(EMR_CLOSEFIGURE, {})
                    .Record(EMR_ENDPATH, {})
                    .Record(EMR_FILLPATH, {0, 0, 0, 0})
                    .Build());
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(PixelAt(*b, 10, 20), kOpaqueBlue);  // on the line
  EXPECT_EQ(PixelAt(*b, 10, 15), kClear);
  EXPECT_EQ(PixelAt(*b, 30, 10), kOpaqueRed);  // ellipse centre
  EXPECT_EQ(PixelAt(*b, 21, 1), kClear);       // ellipse corner
  EXPECT_EQ(PixelAt(*b, 54, 26), kOpaqueRed);  // inside the pie's quarter
  EXPECT_EQ(PixelAt(*b, 46, 34), kClear);      // the other quarters
  EXPECT_EQ(PixelAt(*b, 4, 29), kOpaqueRed);   // filled path
  EXPECT_EQ(PixelAt(*b, 15, 36), kClear);
}

// An AngleArc of many turns draws the ellipse once more and ends where the
// sweep ends, however many turns it asks for (a sweep of 10^22 degrees
// once asked for 10^20 Bézier pieces).
TEST(MetafilePlayer, AngleArcsOfManyTurnsDrawOneTurnMore) {
  const auto arc = [](float sweep) {
    Bytes record;
    record.Words({30, 30}).U32(20).F32(0).F32(sweep);
    return EmfBuilder(60, 60).Record(EMR_ANGLEARC, record).Record(EMR_LINETO, {30, 30}).Build();
  };
  const std::vector<uint8_t> once = arc(450);
  auto reference = PlayMetafile(once.data(), once.size());
  ASSERT_TRUE(reference->IsValid());
  const auto samePixels = [](Bitmap& a, Bitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
      if (std::memcmp(a.Row(y), b.Row(y), size_t(a.GetWidth()) * 4) != 0) return false;
    return true;
  };
  const struct {
    float sweep;
    bool endsAt90;
  } cases[] = {{810, true}, {3690, true}, {1e9f, false}, {1e22f, false}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> many = arc(c.sweep);
    auto b = PlayMetafile(many.data(), many.size());
    ASSERT_TRUE(b->IsValid()) << c.sweep;
    if (c.endsAt90) EXPECT_TRUE(samePixels(*b, *reference)) << c.sweep;
  }
  const std::vector<uint8_t> negative = arc(-810);
  EXPECT_TRUE(PlayMetafile(negative.data(), negative.size())->IsValid());
}

// Dark pixels of a bitmap inside and outside a rectangle.
std::pair<int, int> InkInside(const Bitmap& b, Rect r) {
  int in = 0, out = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      if ((PixelAt(b, x, y) >> 24) > 128) ++(x >= r.X && x < r.GetRight() && y >= r.Y && y < r.GetBottom() ? in : out);
  return {in, out};
}

Bytes TextRecord(int x, int y, const std::u16string& text) {
  Bytes t;
  t.Words({0, 0, -1, -1}).U32(1).F32(1).F32(1);  // bounds, graphics mode, scales
  const uint32_t offString = 8 + 28 + 40;        // record header, fixed fields, EMRTEXT
  t.Words({x, y}).U32(uint32_t(text.size())).U32(offString).U32(0).Words({0, 0, 0, 0}).U32(0);
  for (char16_t c : text) t.U16(c);
  t.Pad4();
  return t;
}

Bytes Font(int height, int width = 0, int escapement = 0) {
  Bytes f;
  f.U32(1).Words({height, width, escapement, 0, 400}).U8(0).U8(0).U8(0).U8(0).U32(0);
  const std::u16string face = u"Liberation Sans";
  for (size_t i = 0; i < 32; ++i) f.U16(i < face.size() ? face[i] : 0);
  return f;
}

TEST(MetafilePlayer, TextIsAlignedAtItsReferencePoint) {
  struct Case {
    const char* name;
    int32_t align;
    Rect where;  // where the ink of "HH" at (20, 30) must be
  } const cases[] = {
      {"left top", 0, {20, 30, 30, 22}},
      {"baseline", 24, {20, 10, 30, 21}},
      {"right bottom", 2 | 8, {0, 5, 21, 26}},
  };
  for (const Case& c : cases) {
    auto b = Play(EmfBuilder(80, 60)
                      .Record(EMR_EXTCREATEFONTINDIRECTW, Font(-20))
                      .Record(EMR_SELECTOBJECT, {1})
                      .Record(EMR_SETBKMODE, {1})
                      .Record(EMR_SETTEXTALIGN, {c.align})
                      .Record(EMR_EXTTEXTOUTW, TextRecord(20, 30, u"HH"))
                      .Build());
    ASSERT_TRUE(b->IsValid()) << c.name;
    const auto [in, out] = InkInside(*b, c.where);
    EXPECT_GT(in, 40) << c.name;
    EXPECT_EQ(out, 0) << c.name;
  }
  // Text in a path bracket adds its outlines to the path: filled red in the
  // same place, in the brush's colour.
  auto path = Play(RedFill(80, 60)
                       .Record(EMR_EXTCREATEFONTINDIRECTW, Font(-20))
                       .Record(EMR_SELECTOBJECT, {3})
                       .Record(EMR_SETBKMODE, {1})
                       .Record(EMR_BEGINPATH, {})
                       .Record(EMR_EXTTEXTOUTW, TextRecord(20, 30, u"HH"))
                       .Record(EMR_ENDPATH, {})
                       .Record(EMR_FILLPATH, {0, 0, 0, 0})
                       .Build());
  ASSERT_TRUE(path->IsValid());
  const auto [in, out] = InkInside(*path, {20, 30, 30, 22});
  EXPECT_GT(in, 40);
  EXPECT_EQ(out, 0);
  int red = 0;
  for (int y = 30; y < 52; ++y)
    for (int x = 20; x < 50; ++x) red += PixelAt(*path, x, y) == kOpaqueRed;
  EXPECT_GT(red, 8);  // fully covered pixels of the stems and bars
}

// Text layouts share the thread's font context and measures: a text record
// draws the same pixels whatever was drawn before it, on any thread.
TEST(MetafilePlayer, TextDrawsAlikeWhateverWasDrawnBefore) {
  const auto text = [](int frame, const Bytes& font, int scale) {
    return EmfBuilder(frame, frame)
        .Record(EMR_SETMAPMODE, {8})  // MM_ANISOTROPIC: `scale` device pixels a unit
        .Record(EMR_SETWINDOWEXTEX, {10, 10})
        .Record(EMR_SETVIEWPORTEXTEX, {10 * scale, 10 * scale})
        .Record(EMR_EXTCREATEFONTINDIRECTW, font)
        .Record(EMR_SELECTOBJECT, {1})
        .Record(EMR_EXTTEXTOUTW, TextRecord(4, 4, u"Hag \u00e9"))
        .Build();
  };
  const std::vector<uint8_t> files[] = {
      text(80, Font(-20), 1), text(120, Font(-9, 14), 3),  // stretched glyphs, three times the logical size
      text(90, Font(24, 0, 450), 1),                       // a cell height, at 45 degrees
  };
  const auto pixels = [](const std::vector<uint8_t>& file) {
    auto b = Play(file);
    std::vector<uint8_t> out;
    if (!b->IsValid()) return out;
    for (int y = 0; y < int(b->GetHeight()); ++y) out.insert(out.end(), b->Row(y), b->Row(y) + b->GetWidth() * 4);
    return out;
  };
  std::vector<std::vector<uint8_t>> first;
  for (const auto& f : files) first.push_back(pixels(f));
  for (size_t i = 0; i < std::size(files); ++i) {
    ASSERT_FALSE(first[i].empty()) << i;
    EXPECT_GT(std::count_if(first[i].begin(), first[i].end(), [](uint8_t v) { return v != 0; }), 0) << i;  // ink
  }
  for (size_t i = std::size(files); i-- > 0;) EXPECT_EQ(pixels(files[i]), first[i]) << "file " << i << " again";
  std::vector<std::vector<uint8_t>> elsewhere(std::size(files));
  std::thread([&] {
    for (size_t i = std::size(files); i-- > 0;) elsewhere[i] = pixels(files[i]);
  }).join();
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(elsewhere[i], first[i]) << "file " << i << " on a new thread";
}

TEST(MetafilePlayer, StretchDibitsDrawsThePixels) {
  Bytes bits;
  const Bytes info = Dib24(2, 2, {kRed, kBlue, 0x00FF00, 0xFFFFFF}, bits);
  Bytes rec;
  rec.Words({0, 0, 19, 19, 0, 0, 0, 0, 2, 2});
  rec.U32(80).U32(uint32_t(info.Size())).U32(uint32_t(80 + info.Size())).U32(uint32_t(bits.Size()));
  rec.U32(0).U32(0x00CC0020).Words({20, 20}).Append(info).Append(bits);
  auto b = Play(EmfBuilder(20, 20).Record(EMR_STRETCHDIBITS, rec).Build());
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(PixelAt(*b, 2, 2), kOpaqueRed);
  EXPECT_EQ(PixelAt(*b, 17, 2), kOpaqueBlue);
  EXPECT_EQ(PixelAt(*b, 2, 17), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(*b, 17, 17), 0xFFFFFFFFu);
}

// A DIB and its header for blit records.
struct Dib {
  Bytes info, bits;
};
Dib Dib24Of(int w, int h, const std::vector<uint32_t>& topDown) {
  Dib d;
  d.info = Dib24(w, h, topDown, d.bits);
  return d;
}
// A 1-bit DIB (black, white) with the given top-down bits, for masks.
Dib Dib1Of(int w, int h, const std::vector<int>& topDown) {
  Dib d;
  d.info.U32(40).I32(w).I32(h).U16(1).U16(1).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFF);
  for (int y = h - 1; y >= 0; --y) {
    uint32_t row = 0;
    for (int x = 0; x < w; ++x) row |= uint32_t(topDown[size_t(y * w + x)] ? 0x80 >> x : 0);
    d.bits.U32(row);
  }
  return d;
}

// A blit record's payload: `head` (everything before the source DIB fields),
// the source DIB fields, `tail`, then the bitmaps. `mask` adds the mask DIB
// fields at the end of `tail` (MASKBLT, PLGBLT), after xMask and yMask of 0.
Bytes BlitPayload(const Bytes& head, const Dib& source, const Bytes& tail, const Dib* mask = nullptr) {
  const uint32_t fixed = uint32_t(8 + head.Size() + 20 + tail.Size() + (mask ? 28 : 0));
  Bytes p;
  p.Append(head).U32(0).U32(fixed).U32(uint32_t(source.info.Size()));
  p.U32(uint32_t(fixed + source.info.Size())).U32(uint32_t(source.bits.Size())).Append(tail);
  const uint32_t maskAt = uint32_t(fixed + source.info.Size() + source.bits.Size());
  if (mask) {
    p.Words({0, 0}).U32(0).U32(maskAt).U32(uint32_t(mask->info.Size()));
    p.U32(uint32_t(maskAt + mask->info.Size())).U32(uint32_t(mask->bits.Size()));
  }
  p.Append(source.info).Append(source.bits);
  if (mask) p.Append(mask->info).Append(mask->bits);
  return p;
}

// Destination, raster-op-sized field, source position and an identity or
// offset source transform, as the blit records start.
Bytes BlitHead(int x, int y, int w, int h, uint32_t field, int xSrc = 0, int ySrc = 0, float dx = 0) {
  Bytes b;
  b.Words({0, 0, -1, -1, x, y, w, h}).U32(field).Words({xSrc, ySrc});
  b.F32(1).F32(0).F32(0).F32(1).F32(dx).F32(dx).U32(0);
  return b;
}

bool Near(ARGB a, ARGB b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

TEST(MetafilePlayer, BlitRecordsDrawTheirBitmaps) {
  constexpr uint32_t EMR_BITBLT = 76, EMR_MASKBLT = 78, EMR_PLGBLT = 79, EMR_ALPHABLEND = 114, EMR_TRANSPARENTBLT = 116;
  constexpr ARGB kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;
  const Dib quad = Dib24Of(2, 2, {kRed, kBlue, 0x00FF00, 0xFFFFFF});
  const Bytes srcExtent = Bytes().Words({2, 2});
  // 32-bit pixel: premultiplied red at half alpha (B, G, R, A).
  Dib halfRed;
  halfRed.info.U32(40).I32(1).I32(1).U16(1).U16(32).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  halfRed.bits.U8(0).U8(0).U8(128).U8(128);
  const Dib mask = Dib1Of(2, 2, {1, 0, 0, 1});
  Bytes plg;
  plg.Words({0, 0, -1, -1, 20, 0, 0, 0, 20, 20, 0, 0, 2, 2}).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0);

  struct Case {
    const char* name;
    uint32_t type;
    Bytes payload;
    ARGB topLeft, topRight, bottomLeft, bottomRight;
  } const cases[] = {
      // A source larger than its bitmap shows the whole bitmap (xSrc 1
      // moved back to 0 by the source transform).
      {"bitblt", EMR_BITBLT, BlitPayload(BlitHead(0, 0, 20, 20, 0x00CC0020, 1, 1, -1), quad, {}), kOpaqueRed,
       kOpaqueBlue, kGreen, kWhite},
      {"transparentblt", EMR_TRANSPARENTBLT, BlitPayload(BlitHead(0, 0, 20, 20, kBlue), quad, srcExtent), kOpaqueRed,
       kClear, kGreen, kWhite},
      {"maskblt: source where set, destination where clear", EMR_MASKBLT,
       BlitPayload(BlitHead(0, 0, 20, 20, 0xAACC0020), quad, {}, &mask), kOpaqueRed, kClear, kClear, kWhite},
      {"plgblt mirrored", EMR_PLGBLT, BlitPayload(plg, quad, {}, &mask), kClear, kOpaqueRed, kWhite, kClear},
      {"alphablend, per-pixel alpha", EMR_ALPHABLEND,
       BlitPayload(BlitHead(0, 0, 20, 20, 0x01FF0000), halfRed, Bytes().Words({1, 1})), 0x80FF0000, 0x80FF0000,
       0x80FF0000, 0x80FF0000},
      {"alphablend, constant alpha", EMR_ALPHABLEND, BlitPayload(BlitHead(0, 0, 20, 20, 0x00800000), quad, srcExtent),
       0x80FF0000, 0x800000FF, 0x8000FF00, 0x80FFFFFF},
  };
  for (const Case& c : cases) {
    auto b = Play(EmfBuilder(20, 20).Record(c.type, c.payload).Build());
    ASSERT_TRUE(b->IsValid()) << c.name;
    EXPECT_TRUE(Near(PixelAt(*b, 4, 4), c.topLeft, 2)) << c.name << std::hex << " " << PixelAt(*b, 4, 4);
    EXPECT_TRUE(Near(PixelAt(*b, 15, 4), c.topRight, 2)) << c.name << std::hex << " " << PixelAt(*b, 15, 4);
    EXPECT_TRUE(Near(PixelAt(*b, 4, 15), c.bottomLeft, 2)) << c.name << std::hex << " " << PixelAt(*b, 4, 15);
    EXPECT_TRUE(Near(PixelAt(*b, 15, 15), c.bottomRight, 2)) << c.name << std::hex << " " << PixelAt(*b, 15, 15);
  }
}

TEST(MetafilePlayer, GradientFillsRectanglesAndTriangles) {
  constexpr uint32_t EMR_GRADIENTFILL = 118;
  // Vertices: (0,0) black, (20,20) red, (0,20) blue.
  const auto fill = [](uint32_t mode, std::initializer_list<int32_t> indices) {
    Bytes p;
    p.Words({0, 0, -1, -1}).U32(3).U32(mode == 2 ? 1 : 1).U32(mode);
    p.Words({0, 0}).U16(0).U16(0).U16(0).U16(0);
    p.Words({20, 20}).U16(0xFF00).U16(0).U16(0).U16(0);
    p.Words({0, 20}).U16(0).U16(0).U16(0xFF00).U16(0);
    p.Words(indices);
    return p;
  };
  const auto red = [](ARGB p) { return int(p >> 16 & 0xFF); };
  const auto blue = [](ARGB p) { return int(p & 0xFF); };
  auto h = Play(EmfBuilder(20, 20).Record(EMR_GRADIENTFILL, fill(0, {0, 1})).Build());
  ASSERT_TRUE(h->IsValid());
  EXPECT_LT(red(PixelAt(*h, 1, 10)), 30);                             // black side
  EXPECT_GT(red(PixelAt(*h, 18, 10)), 220);                           // red side
  EXPECT_NEAR(red(PixelAt(*h, 10, 2)), red(PixelAt(*h, 10, 17)), 2);  // horizontal: rows alike
  auto v = Play(EmfBuilder(20, 20).Record(EMR_GRADIENTFILL, fill(1, {0, 1})).Build());
  ASSERT_TRUE(v->IsValid());
  EXPECT_LT(red(PixelAt(*v, 10, 1)), 30);
  EXPECT_GT(red(PixelAt(*v, 10, 18)), 220);
  auto t = Play(EmfBuilder(20, 20).Record(EMR_GRADIENTFILL, fill(2, {0, 1, 2})).Build());
  ASSERT_TRUE(t->IsValid());
  EXPECT_GT(red(PixelAt(*t, 17, 18)), 180);  // near the red corner
  EXPECT_GT(blue(PixelAt(*t, 1, 18)), 180);  // near the blue corner
  EXPECT_EQ(PixelAt(*t, 18, 2), kClear);     // outside the triangle
  // A triangle reaching two billion units out draws the part on the picture,
  // shaded as the whole would be, at once (the whole mesh took minutes):
  // black at (0, 0) and (0, 20), red far out down the diagonal.
  Bytes far;
  far.Words({0, 0, -1, -1}).U32(3).U32(1).U32(2);
  far.Words({0, 0}).U16(0).U16(0).U16(0).U16(0);
  far.Words({2000000000, 2000000000}).U16(0xFF00).U16(0).U16(0).U16(0);
  far.Words({0, 20}).U16(0).U16(0).U16(0).U16(0);
  far.Words({0, 1, 2});
  auto wide = Play(EmfBuilder(20, 20).Record(EMR_GRADIENTFILL, far).Build());
  ASSERT_TRUE(wide->IsValid());
  EXPECT_EQ(PixelAt(*wide, 5, 15) >> 24, 255u);
  EXPECT_LT(red(PixelAt(*wide, 5, 15)), 3);  // a few of two billion units toward red
  EXPECT_EQ(PixelAt(*wide, 18, 5), kClear);  // above the edge from (0, 0) along the diagonal
  // Indices past the vertices are skipped.
  auto bad = Play(EmfBuilder(20, 20).Record(EMR_GRADIENTFILL, fill(2, {0, 1, 7})).Build());
  ASSERT_TRUE(bad->IsValid());
  EXPECT_EQ(PixelAt(*bad, 10, 15), kClear);
}

// A black outline (5, 5)-(30, 30) on a clear 40 x 40 picture, flood-filled
// red from inside up to its border, or from outside over the white paper;
// the same in a WMF.
TEST(MetafilePlayer, FloodFillsStopAtTheirBorderOrColour) {
  constexpr int32_t EMR_EXTFLOODFILL = 53;
  const auto emf = [](std::initializer_list<int32_t> fill, uint32_t shape = EMR_RECTANGLE) {
    return Play(EmfBuilder(40, 40)
                    .Record(EMR_CREATEPEN, {2, 0, 1, 0, 0})
                    .Record(EMR_SELECTOBJECT, {2})
                    .Record(EMR_SELECTOBJECT, {int32_t(0x80000005)})  // NULL_BRUSH
                    .Record(shape, {5, 5, 30, 30})
                    .Record(EMR_CREATEBRUSHINDIRECT, {1, 0, int32_t(kRed), 0})
                    .Record(EMR_SELECTOBJECT, {1})
                    .Record(EMR_EXTFLOODFILL, fill)
                    .Build());
  };
  const auto inside = emf({15, 15, 0, 0});  // up to black
  ASSERT_TRUE(inside->IsValid());
  EXPECT_EQ(PixelAt(*inside, 15, 15), kOpaqueRed);
  EXPECT_EQ(PixelAt(*inside, 28, 28), kOpaqueRed);
  EXPECT_EQ(PixelAt(*inside, 5, 15), 0xFF000000u);  // the border stays
  EXPECT_EQ(PixelAt(*inside, 35, 35), kClear);
  const auto outside = emf({35, 35, 0xFFFFFF, 1});  // over white
  EXPECT_EQ(PixelAt(*outside, 35, 35), kOpaqueRed);
  EXPECT_EQ(PixelAt(*outside, 1, 1), kOpaqueRed);
  EXPECT_EQ(PixelAt(*outside, 15, 15), kClear);  // white too, but behind the border
  // An antialiased round border holds too.
  const auto round = emf({17, 17, 0, 0}, EMR_ELLIPSE);
  EXPECT_EQ(PixelAt(*round, 17, 17), kOpaqueRed);
  EXPECT_EQ(PixelAt(*round, 6, 6), kClear);
  EXPECT_EQ(PixelAt(*round, 35, 17), kClear);
  // From a pixel of the border colour, or outside the picture: nothing.
  EXPECT_EQ(PixelAt(*emf({5, 15, 0, 0}), 15, 15), kClear);
  EXPECT_EQ(PixelAt(*emf({-3, 15, 0, 0}), 35, 35), kClear);
  // META_FLOODFILL (colour, y, x) and META_EXTFLOODFILL (mode first).
  const auto wmf = [](uint16_t function, std::initializer_list<int> params) {
    return Play(WmfBuilder(0, 0, 40, 40, 96)
                    .Record(0x02FA, {0, 1, 0, 0, 0})  // black pen
                    .Record(0x012D, {0})
                    .Record(0x02FC, {1, 0, 0, 0})  // null brush
                    .Record(0x012D, {1})
                    .Record(0x041B, {30, 30, 5, 5})
                    .Record(0x02FC, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0})
                    .Record(0x012D, {2})
                    .Record(function, params)
                    .Build());
  };
  const auto plain = wmf(0x0419, {0, 0, 15, 15});
  ASSERT_TRUE(plain->IsValid());
  EXPECT_EQ(PixelAt(*plain, 15, 15), kOpaqueRed);
  EXPECT_EQ(PixelAt(*plain, 35, 35), kClear);
  const auto surface = wmf(0x0548, {1, 0xFFFF, 0xFF, 35, 35});
  EXPECT_EQ(PixelAt(*surface, 35, 35), kOpaqueRed);
}

// EMF+ records drawing a 1 x 1 image of `argb` over (0, 0)-(10, 10).
Bytes PlusImage(uint32_t argb, bool dual, bool withUnknownDrawing) {
  Bytes header;
  header.U32(0xDBC01002).U32(1).U32(96).U32(96);
  Bytes image;
  image.U32(0xDBC01002).U32(1).I32(1).I32(1).I32(4).U32(PixelFormat32bppARGB).U32(0).U32(argb);
  Bytes draw;
  draw.U32(0).I32(2).F32(0).F32(0).F32(1).F32(1).F32(0).F32(0).F32(10).F32(10);
  Bytes all = PlusRecord(0x4001, dual ? 1 : 0, header);
  all.Append(PlusRecord(0x4008, 0x0500, image)).Append(PlusRecord(0x401A, 0, draw));
  if (withUnknownDrawing) all.Append(PlusRecord(0x40FE, 0, Bytes{}));  // no such record
  return all;
}

TEST(MetafilePlayer, DualFilesPreferTheirEmfPlusRecords) {
  auto dual = [](bool unknownDrawing) {
    EmfBuilder emf(10, 10);
    emf.Plus(PlusImage(0xFFFF0000, true, unknownDrawing));
    emf.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, int32_t(kBlue), 0}).Record(EMR_SELECTOBJECT, {1});
    emf.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    emf.Plus(PlusRecord(0x4002, 0, Bytes{}));
    return Play(emf.Build());
  };
  auto preferred = dual(false);
  ASSERT_TRUE(preferred->IsValid());
  EXPECT_EQ(PixelAt(*preferred, 5, 5), kOpaqueRed);
  MetafileFrame frame;
  const auto bytes = EmfBuilder(10, 10).Plus(PlusImage(0xFFFF0000, true, false)).Build();
  ASSERT_EQ(ReadMetafileFrame(bytes.data(), bytes.size(), frame), Ok);
  EXPECT_TRUE(frame.emfPlus && frame.dual);
  // EMF+ drawing the player does not know: the GDI fallback is played.
  auto fallback = dual(true);
  ASSERT_TRUE(fallback->IsValid());
  EXPECT_EQ(PixelAt(*fallback, 5, 5), kOpaqueBlue);
}

// EMF+ shapes on a 40 x 40 picture: objects (brushes, a pen, a path) then
// one drawing record; a pixel that must take the colour and one that must
// stay clear.
TEST(MetafilePlayer, EmfPlusShapesWithBrushesPensAndPaths) {
  constexpr uint32_t kPlusRed = 0xFFFF0000, kPlusBlue = 0xFF0000FF;
  Bytes solid;
  solid.U32(0xDBC01002).U32(0).U32(kPlusBlue);
  // Linear gradient over x 0..40: black to red, no wrap (clamp).
  Bytes gradient;
  gradient.U32(0xDBC01002).U32(4).U32(0).U32(4).F32(0).F32(0).F32(40).F32(40).U32(0xFF000000).U32(kPlusRed);
  gradient.U32(0).U32(0);
  // Pen 4 units wide, dashed (3 on, 1 off in widths), blue.
  Bytes pen;
  pen.U32(0xDBC01002).U32(0).U32(0x20).U32(0).F32(4).I32(1).Append(solid);
  // Path: a closed triangle (0,0) (40,0) (0,40).
  Bytes path;
  path.U32(0xDBC01002).U32(3).U32(0).F32(0).F32(0).F32(40).F32(0).F32(0).F32(40).U8(0).U8(1).U8(0x81).U8(0);
  const auto rect = [](float x, float y, float w, float h) { return Bytes().F32(x).F32(y).F32(w).F32(h); };
  struct Case {
    const char* name;
    uint16_t type, flags;
    Bytes data;
    std::pair<int, int> inked, clear;
    ARGB colour;  // 0: only checked for ink
  } const cases[] = {
      {"fill rects, colour",
       0x400A,
       0x8000,
       Bytes().U32(kPlusRed).U32(1).Append(rect(10, 10, 10, 10)),
       {15, 15},
       {25, 25},
       kOpaqueRed},
      {"fill rects, gradient brush", 0x400A, 0, Bytes().U32(1).U32(1).Append(rect(0, 0, 40, 40)), {38, 5}, {-1, -1}, 0},
      {"fill polygon, brush object",
       0x400C,
       0,
       Bytes().U32(0).U32(3).F32(0).F32(0).F32(40).F32(0).F32(0).F32(40),
       {5, 5},
       {35, 35},
       kOpaqueBlue},
      {"draw lines closed",
       0x400D,
       0x2002,
       Bytes().U32(3).F32(5).F32(5).F32(35).F32(5).F32(5).F32(35),
       {20, 20},
       {10, 10},
       0},
      {"fill ellipse", 0x400E, 0x8000, Bytes().U32(kPlusRed).Append(rect(0, 0, 40, 40)), {20, 20}, {2, 2}, kOpaqueRed},
      {"draw ellipse", 0x400F, 2, rect(0, 0, 40, 40), {20, 1}, {20, 20}, 0},
      {"fill path", 0x4014, 0x8003, Bytes().U32(kPlusRed), {5, 5}, {35, 35}, kOpaqueRed},
      // Quarter from 0 to 90 degrees: clockwise, so the lower right.
      {"fill pie",
       0x4010,
       0x8000,
       Bytes().U32(kPlusRed).F32(0).F32(90).Append(rect(0, 0, 40, 40)),
       {28, 28},
       {12, 12},
       kOpaqueRed},
      {"draw arc", 0x4012, 2, Bytes().F32(180).F32(90).Append(rect(0, 0, 40, 40)), {1, 15}, {30, 38}, 0},
      {"draw beziers",
       0x4019,
       2,
       Bytes().U32(4).F32(0).F32(30).F32(10).F32(30).F32(30).F32(30).F32(40).F32(30),
       {20, 30},
       {20, 10},
       0},
      {"draw path", 0x4015, 3, Bytes().U32(2), {1, 20}, {10, 10}, 0},
  };
  for (const Case& c : cases) {
    Bytes plus;
    plus.Append(PlusRecord(0x4001, 0, Bytes().U32(0xDBC01002).U32(0).U32(96).U32(96)));
    plus.Append(PlusRecord(0x4008, 0x0100, solid)).Append(PlusRecord(0x4008, 0x0101, gradient));
    plus.Append(PlusRecord(0x4008, 0x0202, pen)).Append(PlusRecord(0x4008, 0x0303, path));
    plus.Append(PlusRecord(c.type, c.flags, c.data)).Append(PlusRecord(0x4002, 0, Bytes{}));
    auto b = Play(EmfBuilder(40, 40).Plus(plus).Build());
    ASSERT_TRUE(b->IsValid()) << c.name;
    // Strokes are dashed: the most opaque pixel near the point along its row.
    ARGB inked = PixelAt(*b, c.inked.first, c.inked.second);
    for (int x = std::max(0, c.inked.first - 6); !c.colour && x <= std::min(39, c.inked.first + 6); ++x)
      if ((PixelAt(*b, x, c.inked.second) >> 24) > (inked >> 24)) inked = PixelAt(*b, x, c.inked.second);
    EXPECT_GT(inked >> 24, 200u) << c.name << std::hex << " " << inked;
    if (c.colour) EXPECT_EQ(inked, c.colour) << c.name;
    if (c.clear.first >= 0) EXPECT_EQ(PixelAt(*b, c.clear.first, c.clear.second), kClear) << c.name;
  }
  // The gradient runs from black on the left to red on the right.
  Bytes plus;
  plus.Append(PlusRecord(0x4001, 0, Bytes().U32(0xDBC01002).U32(0).U32(96).U32(96)));
  plus.Append(PlusRecord(0x4008, 0x0101, gradient));
  plus.Append(PlusRecord(0x400A, 0, Bytes().U32(1).U32(1).Append(rect(0, 0, 40, 40))));
  auto g = Play(EmfBuilder(40, 40).Plus(plus).Build());
  ASSERT_TRUE(g->IsValid());
  EXPECT_LT(PixelAt(*g, 2, 20) >> 16 & 0xFF, 30u);
  EXPECT_GT(PixelAt(*g, 37, 20) >> 16 & 0xFF, 220u);
  // The dashed pen leaves gaps along the top of the path's triangle.
  Bytes dashed;
  dashed.Append(PlusRecord(0x4001, 0, Bytes().U32(0xDBC01002).U32(0).U32(96).U32(96)));
  dashed.Append(PlusRecord(0x4008, 0x0100, solid)).Append(PlusRecord(0x4008, 0x0202, pen));
  dashed.Append(PlusRecord(0x4008, 0x0303, path)).Append(PlusRecord(0x4015, 3, Bytes().U32(2)));
  auto d = Play(EmfBuilder(40, 40).Plus(dashed).Build());
  ASSERT_TRUE(d->IsValid());
  int gaps = 0;
  for (int x = 1; x < 39; ++x) gaps += (PixelAt(*d, x, 1) >> 24) < 50;
  EXPECT_GT(gaps, 3);
  EXPECT_LT(gaps, 20);
}

TEST(MetafilePlayer, UnknownRecordsAreSkipped) {
  auto emf = Play(RedFill(20, 20).Record(999, {1, 2, 3}).Record(EMR_RECTANGLE, {0, 0, 10, 10}).Build());
  ASSERT_TRUE(emf->IsValid());
  EXPECT_EQ(PixelAt(*emf, 5, 5), kOpaqueRed);
  auto wmf = Play(WmfBuilder(0, 0, 20, 20, 96)
                      .Record(0x0999, {1, 2, 3})
                      .Record(0x02FC, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0})
                      .Record(0x012D, {0})
                      .Record(0x041B, {10, 10, 0, 0})
                      .Build());
  ASSERT_TRUE(wmf->IsValid());
  EXPECT_EQ(PixelAt(*wmf, 5, 5), kOpaqueRed);
}

TEST(MetafilePlayer, MalformedFilesAreRefused) {
  const std::vector<uint8_t> good = RedFill(20, 20).Record(EMR_RECTANGLE, {0, 0, 10, 10}).Build();
  ASSERT_TRUE(Play(good)->IsValid());
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> f = good;
    std::memcpy(&f[at], &value, 4);
    return f;
  };
  const size_t firstRecord = 88 + 8;  // payload of the first record after the 88-byte header
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"not a metafile", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 7)},
      {"no end record", RedFill(20, 20).Build(false)},
      {"record size not a multiple of four", patched(firstRecord - 4, 13)},
      {"record larger than the file", patched(firstRecord - 4, 0x7FFFFFF0)},
      {"header larger than the file", patched(4, 0x10000)},
      {"file shorter than its header says", patched(48, uint32_t(good.size() + 100))},
      {"empty frame", patched(32, 0)},
      {"wmf record past the end", WmfBuilder(0, 0, 20, 20, 96).Record(0x041B, {10, 10, 0, 0}).Build(false)},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = c.file;
    if (std::string(c.name) == "wmf record past the end") file.resize(file.size() - 2);
    auto b = Play(file);
    EXPECT_FALSE(b->IsValid()) << c.name;
    EXPECT_EQ(b->GetLastStatus(), UnknownImageFormat) << c.name;
  }
}

}  // namespace
}  // namespace vellumark
