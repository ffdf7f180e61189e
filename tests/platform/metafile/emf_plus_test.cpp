// EMF+ records on small files built record by record: strings and driver
// strings with fonts and string formats; hatch, texture and gradient
// brushes; clipping by rectangles, paths and regions with every combine
// mode, containers; cardinal splines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/metafile/metafile.h"
#include "support/fixtures.h"
#include "support/metafile_builder.h"

namespace vellumark {
namespace {

using testing::Bytes;
using testing::EmfBuilder;
using testing::PlusRecord;

constexpr uint32_t kVersion = 0xDBC01002;
constexpr uint32_t kPlusBlack = 0xFF000000;

enum : uint16_t {
  kHeader = 0x4001,
  kEndOfFile = 0x4002,
  kObject = 0x4008,
  kFillRects = 0x400A,
  kFillRegion = 0x4013,
  kFillClosedCurve = 0x4016,
  kDrawClosedCurve = 0x4017,
  kDrawCurve = 0x4018,
  kDrawString = 0x401C,
  kSave = 0x4025,
  kRestore = 0x4026,
  kBeginContainer = 0x4027,
  kEndContainer = 0x4029,
  kResetClip = 0x4031,
  kSetClipRect = 0x4032,
  kSetClipPath = 0x4033,
  kSetClipRegion = 0x4034,
  kOffsetClip = 0x4035,
  kSetPageTransform = 0x4030,
  kDrawDriverString = 0x4036,
};

// An EMF+-only picture of w x h pixels playing `records`.
std::unique_ptr<Bitmap> PlayPlus(int w, int h, const Bytes& records) {
  Bytes plus = PlusRecord(kHeader, 0, Bytes().U32(kVersion).U32(0).U32(96).U32(96));
  plus.Append(records).Append(PlusRecord(kEndOfFile, 0, Bytes{}));
  const auto file = EmfBuilder(w, h).Plus(plus).Build();
  return PlayMetafile(file.data(), file.size());
}

// The box around the pixels drawn (alpha above a quarter), or an empty box.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};
Ink InkOf(const Bitmap& b) {
  Ink ink;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      if ((PixelAt(b, x, y) >> 24) > 64)
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x), ink.top = std::min(ink.top, y),
        ink.bottom = std::max(ink.bottom, y);
  return ink;
}

Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) b.U16(c);
  return b;
}

// Font object `id`: em size in `unit` (2 pixel, 3 point), style flags.
Bytes FontObject(uint8_t id, float em, uint32_t unit, uint32_t style, const std::u16string& family) {
  Bytes font;
  font.U32(kVersion).F32(em).U32(unit).U32(style).U32(0).U32(uint32_t(family.size())).Append(Utf16(family)).Pad4();
  return PlusRecord(kObject, uint16_t(0x0600 | id), font);
}

// String format object `id`: flags, horizontal and vertical alignment, no
// margins.
Bytes FormatObject(uint8_t id, uint32_t flags, uint32_t align, uint32_t lineAlign) {
  Bytes f;
  f.U32(kVersion).U32(flags).U32(0).U32(align).U32(lineAlign).U32(0).U32(0).F32(0).U32(0);
  f.F32(0).F32(0).F32(1).U32(0).I32(0).I32(0);
  return PlusRecord(kObject, uint16_t(0x0700 | id), f);
}

Bytes DrawString(uint8_t font, uint32_t format, const std::u16string& text, float x, float y, float w, float h) {
  Bytes d;
  d.U32(kPlusBlack).U32(format).U32(uint32_t(text.size())).F32(x).F32(y).F32(w).F32(h).Append(Utf16(text)).Pad4();
  return PlusRecord(kDrawString, uint16_t(0x8000 | font), d);
}

TEST(EmfPlusText, DrawStringLaysTextOutInItsRectangle) {
  const Bytes font = FontObject(0, 20, 2, 0, u"DejaVu Sans");
  constexpr uint32_t kNoWrap = 0x1000, kNoClip = 0x4000;
  // Rectangles from (20, 20) on a 200 x 100 picture.
  struct Case {
    const char* name;
    uint32_t flags, align, lineAlign;
    std::u16string text;
    float x, w, h;
    int left, right, top, bottom;  // ink must lie within; -1: not checked
  } const cases[] = {
      {"near, near", kNoClip, 0, 0, u"HHH", 20, 160, 60, 20, 70, 20, 45},
      {"centre, centre", kNoClip, 1, 1, u"HHH", 20, 160, 60, 75, 125, 35, 65},
      {"far, far", kNoClip, 2, 2, u"HHH", 20, 160, 60, 130, 181, 55, 81},
      {"wraps at the width", kNoClip, 0, 0, u"HH HH HH HH", 20, 70, 60, 20, 90, 20, 90},
      {"point layout, centred on x", kNoClip, 1, 0, u"HHH", 100, 0, 0, 65, 135, 20, 45},
      {"clipped to the rectangle", kNoWrap, 0, 0, u"HHHHHHHHHHHHHHHH", 20, 60, 60, 20, 80, 20, 45},
      {"line breaks", kNoClip, 0, 0, u"H\r\nH", 20, 160, 60, 20, 40, 20, 70},
  };
  for (const Case& c : cases) {
    Bytes records = font;
    records.Append(FormatObject(1, c.flags, c.align, c.lineAlign)).Append(DrawString(0, 1, c.text, c.x, 20, c.w, c.h));
    const auto b = PlayPlus(200, 100, records);
    ASSERT_TRUE(b->IsValid()) << c.name;
    const Ink ink = InkOf(*b);
    ASSERT_FALSE(ink.Empty()) << c.name;
    EXPECT_GE(ink.left, c.left) << c.name;
    EXPECT_LE(ink.right, c.right) << c.name;
    EXPECT_GE(ink.top, c.top) << c.name;
    EXPECT_LE(ink.bottom, c.bottom) << c.name;
  }
  // Wrapping makes several lines; without it, one.
  const auto height = [&](uint32_t flags) {
    Bytes records = font;
    records.Append(FormatObject(1, flags | kNoClip, 0, 0)).Append(DrawString(0, 1, u"HH HH HH HH", 20, 0, 40, 0));
    return InkOf(*PlayPlus(200, 100, records)).Height();
  };
  EXPECT_GT(height(0), 3 * height(kNoWrap));
}

TEST(EmfPlusText, FontSizesStylesAndMissingObjects) {
  // 15 points at 96 dpi are 20 pixels: the same ink as 20 pixels.
  const auto ink = [](const Bytes& font, const Bytes& extra = Bytes{}) {
    Bytes records = font;
    records.Append(extra).Append(DrawString(0, 0xFFFFFFFF, u"HHH", 10, 10, 0, 0));
    return InkOf(*PlayPlus(200, 100, records));
  };
  const Ink pixels = ink(FontObject(0, 20, 2, 0, u"DejaVu Sans"));
  const Ink points = ink(FontObject(0, 15, 3, 0, u"DejaVu Sans"));
  ASSERT_FALSE(pixels.Empty());
  EXPECT_NEAR(points.Height(), pixels.Height(), 1);
  EXPECT_NEAR(points.Width(), pixels.Width(), 2);
  // Bold is wider. A page scale doubles a font in world units; one in
  // pixels keeps its size, as physical sizes do.
  EXPECT_GT(ink(FontObject(0, 20, 2, 1, u"DejaVu Sans")).Width(), pixels.Width());
  const Bytes pageScale2 = PlusRecord(kSetPageTransform, 2, Bytes().F32(2));  // pixels, scale 2
  EXPECT_NEAR(ink(FontObject(0, 10, 0, 0, u"DejaVu Sans"), pageScale2).Height(), pixels.Height(), 1);
  EXPECT_NEAR(ink(FontObject(0, 20, 2, 0, u"DejaVu Sans"), pageScale2).Height(), pixels.Height(), 1);
  // No font object, or a string running past its record: nothing drawn.
  EXPECT_TRUE(ink(Bytes{}).Empty());
  Bytes cut = FontObject(0, 20, 2, 0, u"DejaVu Sans");
  cut.Append(PlusRecord(kDrawString, 0x8000,
                        Bytes().U32(kPlusBlack).U32(0xFFFFFFFF).U32(400).F32(0).F32(0).F32(0).F32(0).U16('H')));
  EXPECT_TRUE(InkOf(*PlayPlus(200, 100, cut)).Empty());
}

TEST(EmfPlusText, DriverStringsDrawEachGlyphAtItsPosition) {
  // Two characters with positions on the baseline, far apart.
  const auto driver = [](uint32_t options, const std::vector<std::pair<float, float>>& at) {
    Bytes d;
    d.U32(kPlusBlack).U32(options).U32(0).U32(2).U16('H').U16('H');
    for (const auto& [x, y] : at) d.F32(x).F32(y);
    for (size_t i = at.size(); i < 2; ++i) d.F32(0).F32(0);
    Bytes records = FontObject(0, 20, 2, 0, u"DejaVu Sans");
    records.Append(PlusRecord(kDrawDriverString, 0x8000, d));
    return PlayPlus(200, 100, records);
  };
  const auto b = driver(1, {{10, 50}, {150, 80}});
  ASSERT_TRUE(b->IsValid());
  const Ink ink = InkOf(*b);
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.left, 13);
  EXPECT_GE(ink.right, 155);
  EXPECT_LE(ink.right, 170);
  EXPECT_LE(ink.bottom, 80);    // the glyphs stand on their baselines
  EXPECT_GE(ink.top, 50 - 20);  // the first one's cap height above 50
  EXPECT_GT(ink.bottom, 70);
  // Realized advance: only the first position counts, the second follows.
  const Ink advanced = InkOf(*driver(1 | 4, {{10, 50}, {150, 80}}));
  EXPECT_LT(advanced.right, 45);
  EXPECT_LE(advanced.bottom, 50);
  // Glyph indices belong to the font they were taken from: drawn in that
  // family, not in a stand-in for another (Arial here is Liberation Sans).
  const auto indices = [](const std::u16string& family) {
    Bytes d;
    d.U32(kPlusBlack).U32(0).U32(0).U32(1).U16(40).F32(10).F32(50).Pad4();
    Bytes records = FontObject(0, 20, 2, 0, family);
    records.Append(PlusRecord(kDrawDriverString, 0x8000, d));
    return InkOf(*PlayPlus(100, 100, records));
  };
  EXPECT_FALSE(indices(u"DejaVu Sans").Empty());
  EXPECT_TRUE(indices(u"Arial").Empty());
}

// A brush object 0 of `type` with its data, filling (0, 0)-(40, 40).
std::unique_ptr<Bitmap> FillWithBrush(uint32_t type, const Bytes& data) {
  Bytes brush;
  brush.U32(kVersion).U32(type).Append(data);
  Bytes records = PlusRecord(kObject, 0x0100, brush);
  records.Append(PlusRecord(kFillRects, 0, Bytes().U32(0).U32(1).F32(0).F32(0).F32(40).F32(40)));
  return PlayPlus(40, 40, records);
}

TEST(EmfPlusBrushes, HatchTextureAndGradientsFillWithTheirColours) {
  constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
  const auto red = [](ARGB c) { return int(c >> 16 & 0xFF); };
  const auto blue = [](ARGB c) { return int(c & 0xFF); };
  // A 2 x 1 texture, red then blue, in a wrap mode.
  const auto texture = [&](uint32_t wrap) {
    Bytes d;
    d.U32(0).U32(wrap).U32(kVersion).U32(1).I32(2).I32(1).I32(8).U32(PixelFormat32bppARGB).U32(0).U32(kRed).U32(kBlue);
    return FillWithBrush(2, d);
  };
  // A path gradient over the square (0, 0)-(40, 40): red centre, blue
  // boundary, then optional data (flags).
  const auto pathGradient = [&](uint32_t flags, const Bytes& optional) {
    Bytes d;
    d.U32(flags).U32(0).U32(kRed).F32(20).F32(20).U32(1).U32(kBlue);
    d.U32(4).F32(0).F32(0).F32(40).F32(0).F32(40).F32(40).F32(0).F32(40).Append(optional);
    return FillWithBrush(3, d);
  };

  // Horizontal hatch: one foreground row in eight, on reference pixels.
  const auto hatch = FillWithBrush(1, Bytes().U32(0).U32(kRed).U32(kBlue));
  ASSERT_TRUE(hatch->IsValid());
  for (int y : {0, 8, 16}) EXPECT_EQ(PixelAt(*hatch, 5, y), kRed) << y;
  for (int y : {1, 7, 9}) EXPECT_EQ(PixelAt(*hatch, 5, y), kBlue) << y;

  const auto tiled = texture(0), flipped = texture(1), clamped = texture(4);
  ASSERT_TRUE(tiled->IsValid());
  EXPECT_EQ(PixelAt(*tiled, 0, 3), kRed);
  EXPECT_EQ(PixelAt(*tiled, 1, 3), kBlue);
  EXPECT_EQ(PixelAt(*tiled, 2, 3), kRed);
  EXPECT_EQ(PixelAt(*flipped, 2, 3), kBlue);  // red blue | blue red
  EXPECT_EQ(PixelAt(*flipped, 3, 3), kRed);
  EXPECT_EQ(PixelAt(*clamped, 1, 0), kBlue);
  EXPECT_EQ(PixelAt(*clamped, 5, 0) >> 24, 0u);  // clamp: nothing past the image
  EXPECT_EQ(PixelAt(*clamped, 0, 1) >> 24, 0u);

  // Path gradient: centre colour in the middle, boundary colour at the edge.
  const auto plain = pathGradient(0, Bytes{});
  ASSERT_TRUE(plain->IsValid());
  EXPECT_GT(red(PixelAt(*plain, 20, 20)), 230);
  EXPECT_GT(blue(PixelAt(*plain, 1, 20)), 220);
  EXPECT_NEAR(red(PixelAt(*plain, 10, 20)), 128, 20);  // halfway
  // Blend factors of 0 keep the boundary colour to the centre; a focus
  // scale of one half keeps the centre colour over the inner half.
  const auto flat = pathGradient(0x08, Bytes().U32(2).F32(0).F32(1).F32(0).F32(0));
  EXPECT_GT(blue(PixelAt(*flat, 20, 18)), 220);
  const auto focus = pathGradient(0x40, Bytes().U32(2).F32(0.5f).F32(0.5f));
  EXPECT_GT(red(PixelAt(*focus, 13, 20)), 230);
  EXPECT_NEAR(red(PixelAt(*focus, 5, 20)), 128, 25);  // halfway between focus and edge
  // A boundary of 3 points: the triangle only.
  Bytes triangle;
  triangle.U32(0).U32(0).U32(kRed).F32(10).F32(10).U32(1).U32(kBlue);
  triangle.U32(3).F32(0).F32(0).F32(40).F32(0).F32(0).F32(40);
  const auto tri = FillWithBrush(3, triangle);
  EXPECT_GT(PixelAt(*tri, 5, 5) >> 24, 200u);
  EXPECT_EQ(PixelAt(*tri, 35, 35) >> 24, 0u);

  // A boundary a billion units out: drawn in the centre colour, at once.
  Bytes huge;
  huge.U32(0).U32(0).U32(kRed).F32(20).F32(20).U32(1).U32(kBlue);
  huge.U32(3).F32(-1e9f).F32(-1e9f).F32(1e9f).F32(0).F32(0).F32(1e9f);
  EXPECT_EQ(PixelAt(*FillWithBrush(3, huge), 20, 20), kRed);

  // Linear gradient with vertical blend factors only: it runs down the
  // rectangle (factors 0 at the top, 1 at the bottom), alike along rows.
  Bytes vertical;
  vertical.U32(0x10).U32(4).F32(0).F32(0).F32(40).F32(40).U32(kBlue).U32(kRed).U32(0).U32(0);
  vertical.U32(2).F32(0).F32(1).F32(0).F32(1);
  const auto v = FillWithBrush(4, vertical);
  ASSERT_TRUE(v->IsValid());
  EXPECT_LT(red(PixelAt(*v, 20, 1)), 30);
  EXPECT_GT(red(PixelAt(*v, 20, 38)), 220);
  EXPECT_NEAR(red(PixelAt(*v, 2, 20)), red(PixelAt(*v, 37, 20)), 2);
  // Brush data cut short: no brush, nothing drawn.
  EXPECT_EQ(PixelAt(*FillWithBrush(3, Bytes().U32(0).U32(0).U32(kRed)), 20, 20) >> 24, 0u);
}

Bytes Rect(float x, float y, float w, float h) { return Bytes().F32(x).F32(y).F32(w).F32(h); }

// Fills the whole picture red (colour brush).
Bytes FillAll(int w, int h) {
  return PlusRecord(kFillRects, 0x8000, Bytes().U32(0xFFFF0000).U32(1).Append(Rect(0, 0, float(w), float(h))));
}

// Which of the columns x = 8, 20, 32 of a 40 x 10 picture are inked.
std::string Columns(const Bitmap& b) {
  std::string out;
  for (int x : {8, 20, 32}) out += (PixelAt(b, x, 5) >> 24) > 128 ? '1' : '0';
  return out;
}

// A path object of the rectangle's outline.
Bytes PathObject(uint8_t id, float x, float y, float w, float h) {
  Bytes path;
  path.U32(kVersion).U32(4).U32(0).F32(x).F32(y).F32(x + w).F32(y).F32(x + w).F32(y + h).F32(x).F32(y + h);
  path.U8(0).U8(1).U8(1).U8(0x81);
  return PlusRecord(kObject, uint16_t(0x0300 | id), path);
}

// A region object: one rectangle node, or two combined by `mode`.
Bytes RegionObject(uint8_t id, const Bytes& nodes) {
  return PlusRecord(kObject, uint16_t(0x0400 | id), Bytes().U32(kVersion).U32(0).Append(nodes));
}
Bytes RectNode(float x, float y, float w, float h) { return Bytes().U32(0x10000000).Append(Rect(x, y, w, h)); }

TEST(EmfPlusClip, CombineModesOfRectanglesPathsAndRegions) {
  // A covers x 0..24, B x 16..40: columns 8 (A), 20 (both), 32 (B).
  const Bytes a = Rect(0, 0, 24, 10);
  struct Mode {
    int mode;
    const char* columns;
  } const modes[] = {{0, "011"}, {1, "010"}, {2, "111"}, {3, "101"}, {4, "100"}, {5, "001"}};
  for (const Mode& m : modes) {
    const uint16_t mode = uint16_t(m.mode << 8);
    const Bytes setA = PlusRecord(kSetClipRect, 0, a);
    const struct {
      const char* how;
      Bytes records;
    } ways[] = {
        {"rectangle", Bytes(setA).Append(PlusRecord(kSetClipRect, mode, Rect(16, 0, 24, 10)))},
        {"path", Bytes(PathObject(1, 16, 0, 24, 10)).Append(setA).Append(PlusRecord(kSetClipPath, mode | 1, Bytes{}))},
        {"region", Bytes(RegionObject(2, RectNode(16, 0, 24, 10)))
                       .Append(setA)
                       .Append(PlusRecord(kSetClipRegion, mode | 2, Bytes{}))},
        {"region node", Bytes(RegionObject(2, Bytes()
                                                  .U32(uint32_t(m.mode ? m.mode : 2))
                                                  .Append(RectNode(0, 0, 24, 10))
                                                  .Append(m.mode ? RectNode(16, 0, 24, 10) : RectNode(16, 0, 24, 10))))
                            .Append(PlusRecord(kSetClipRegion, 2, Bytes{}))},
    };
    for (const auto& way : ways) {
      if (std::string(way.how) == "region node" && m.mode == 0) continue;  // replace is no node type
      Bytes records = way.records;
      const auto b = PlayPlus(40, 10, records.Append(FillAll(40, 10)));
      ASSERT_TRUE(b->IsValid());
      EXPECT_EQ(Columns(*b), m.columns) << way.how << " mode " << m.mode;
    }
  }
  // Reset, offset, and save/restore of the clip.
  const Bytes clipA = PlusRecord(kSetClipRect, 0, a);
  EXPECT_EQ(Columns(*PlayPlus(40, 10, Bytes(clipA).Append(PlusRecord(kResetClip, 0, Bytes{})).Append(FillAll(40, 10)))),
            "111");
  EXPECT_EQ(
      Columns(*PlayPlus(
          40, 10, Bytes(clipA).Append(PlusRecord(kOffsetClip, 0, Bytes().F32(14).F32(0))).Append(FillAll(40, 10)))),
      "011");
  // A mask (exclusive-or: columns 8 and 32) moved 8 to the left.
  Bytes moved = Bytes(clipA).Append(PlusRecord(kSetClipRect, 0x0300, Rect(16, 0, 24, 10)));
  moved.Append(PlusRecord(kOffsetClip, 0, Bytes().F32(-8).F32(0))).Append(FillAll(40, 10));
  EXPECT_EQ(Columns(*PlayPlus(40, 10, moved)), "010");
  Bytes saved = PlusRecord(kSave, 0, Bytes().U32(7));
  saved.Append(clipA).Append(PlusRecord(kRestore, 0, Bytes().U32(7))).Append(FillAll(40, 10));
  EXPECT_EQ(Columns(*PlayPlus(40, 10, saved)), "111");
  // A region filled through the clip: B inside A.
  Bytes filled = RegionObject(3, RectNode(16, 0, 24, 10));
  filled.Append(clipA).Append(PlusRecord(kFillRegion, 0x8003, Bytes().U32(0xFFFF0000)));
  EXPECT_EQ(Columns(*PlayPlus(40, 10, filled)), "010");
}

TEST(EmfPlusClip, ContainersMapTheirSourceOntoTheDestinationAndKeepTheOuterClip) {
  // Source (0, 0, 40, 10) onto destination (0, 0, 20, 10) in pixels: drawing
  // the whole source covers the left half; a clip inside the container is
  // intersected with the outer one, and both end with the container.
  const Bytes begin =
      PlusRecord(kBeginContainer, 2, Bytes().Append(Rect(0, 0, 20, 10)).Append(Rect(0, 0, 40, 10)).U32(1));
  Bytes records = begin;
  records.Append(FillAll(40, 10)).Append(PlusRecord(kEndContainer, 0, Bytes().U32(1)));
  const auto half = PlayPlus(40, 10, records);
  EXPECT_EQ(Columns(*half), "100");
  Bytes clipped = PlusRecord(kSetClipRect, 0, Rect(16, 0, 24, 10));  // outer: x 16..40
  clipped.Append(begin).Append(PlusRecord(kResetClip, 0, Bytes{}));  // resets only the inner clip
  clipped.Append(PlusRecord(kFillRects, 0x8000, Bytes().U32(0xFFFF0000).U32(1).Append(Rect(0, 0, 80, 10))));
  clipped.Append(PlusRecord(kEndContainer, 0, Bytes().U32(1))).Append(PlusRecord(kResetClip, 0, Bytes{}));
  EXPECT_EQ(Columns(*PlayPlus(40, 10, clipped)), "011");
}

TEST(EmfPlusHints, AntialiasingFollowsSetAntiAliasMode) {
  // An ellipse's edge has partly covered pixels unless the file turns
  // smoothing off.
  const auto partial = [](uint16_t mode) {
    Bytes records = PlusRecord(0x401E, mode, Bytes{});
    records.Append(PlusRecord(0x400E, 0x8000, Bytes().U32(0xFFFF0000).Append(Rect(3, 3, 33, 31))));
    const auto b = PlayPlus(40, 40, records);
    int count = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) count += (PixelAt(*b, x, y) >> 24) % 255 != 0;
    return count;
  };
  EXPECT_GT(partial(0x9), 20);  // on, SmoothingModeAntiAlias
  EXPECT_EQ(partial(0x0), 0);   // off
}

TEST(EmfPlusHints, PenTransformShapesTheNib) {
  // A 2-unit pen along y = 20, with and without a transform scaling its nib
  // four times vertically.
  const auto rows = [](bool transformed) {
    Bytes pen;
    pen.U32(kVersion).U32(0).U32(transformed ? 1 : 0).U32(0).F32(2);
    if (transformed) pen.F32(1).F32(0).F32(0).F32(4).F32(0).F32(0);
    pen.U32(kVersion).U32(0).U32(0xFF0000FF);
    Bytes records = PlusRecord(kObject, 0x0202, pen);
    records.Append(PlusRecord(0x400D, 2, Bytes().U32(2).F32(5).F32(20).F32(35).F32(20)));
    return InkOf(*PlayPlus(40, 40, records)).Height();
  };
  EXPECT_LE(rows(false), 3);
  EXPECT_GE(rows(true), 7);
}

TEST(EmfPlusCurves, CardinalSplinesBendThroughTheirPoints) {
  Bytes pen;
  pen.U32(kVersion).U32(0).U32(0).U32(0).F32(2).U32(kVersion).U32(0).U32(0xFF0000FF);
  const Bytes penObject = PlusRecord(kObject, 0x0202, pen);
  const auto diamond = [](Bytes b) { return b.U32(4).F32(20).F32(2).F32(38).F32(20).F32(20).F32(38).F32(2).F32(20); };
  // Filled with tension 0.5 the diamond rounds out past its edges; with
  // tension 0 it keeps them.
  const auto fill = [&](float tension) {
    return PlayPlus(40, 40, PlusRecord(kFillClosedCurve, 0x8000, diamond(Bytes().U32(0xFFFF0000).F32(tension))));
  };
  const auto round = fill(0.5f), straight = fill(0);
  EXPECT_GT(PixelAt(*round, 20, 20) >> 24, 200u);
  EXPECT_GT(PixelAt(*round, 28, 8) >> 24, 200u);
  EXPECT_EQ(PixelAt(*straight, 28, 8) >> 24, 0u);
  EXPECT_GT(PixelAt(*straight, 20, 20) >> 24, 200u);
  // The closed outline passes through the points, not the middle.
  Bytes outline = penObject;
  outline.Append(PlusRecord(kDrawClosedCurve, 2, diamond(Bytes().F32(0.5f))));
  const auto drawn = PlayPlus(40, 40, outline);
  EXPECT_GT(PixelAt(*drawn, 20, 2) >> 24, 100u);
  EXPECT_EQ(PixelAt(*drawn, 20, 20) >> 24, 0u);
  // An open curve drawn from its second point for one segment only.
  Bytes open = penObject;
  open.Append(
      PlusRecord(kDrawCurve, 2, Bytes().F32(0.5f).U32(1).U32(1).U32(3).F32(0).F32(20).F32(20).F32(20).F32(40).F32(20)));
  const auto part = PlayPlus(40, 40, open);
  EXPECT_GT(PixelAt(*part, 30, 20) >> 24, 100u);
  EXPECT_EQ(PixelAt(*part, 10, 20) >> 24, 0u);
}

}  // namespace
}  // namespace vellumark
