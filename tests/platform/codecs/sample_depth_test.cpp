// Samples of every depth become pixels scaled exactly, with rounding: TIFF
// pages of 1..32-bit integer and floating samples (contiguous and planar,
// with the horizontal predictor), 16-bit palettes and CMYK; BMP bit fields.
// The TIFFs are built here, one row each, so every expected value follows
// from v * (2^n - 1) / (2^b - 1) by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "platform/codecs/sample_scaling.h"

namespace vellumark {
namespace {

using codecs::ReadPackedSample;
using codecs::ScaleBits;

TEST(SampleScaling, RoundsToTheNearestLevel) {
  // The last three rows straddle the first rounding step, since 2 of 1023 is 0.4985 of 255 and 3
  // of 1023 is 0.748. 0x7FFFFFFF of 32 bits lies a hair under 32767.5 and must stay at 32767, so
  // neither a single-precision float nor a 32-bit product can hold the intermediate value.
  struct Case {
    uint32_t v;
    unsigned from, to;
    uint32_t want;
  } cases[] = {
      {30, 5, 8, 247},  // 246.77: truncation would give 246
      {1, 2, 8, 85},
      {7, 3, 8, 255},
      {2048, 12, 16, 32776},
      {4095, 12, 16, 65535},
      {0x7FFFFFFF, 32, 16, 32767},
      {0xFFFFFFFF, 32, 16, 65535},
      {1, 10, 8, 0},
      {2, 10, 8, 0},
      {3, 10, 8, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleBits(c.v, c.from, c.to), c.want) << c.v << " of " << c.from << " bits";
}

TEST(SampleScaling, UnpacksSamplesAcrossByteBoundaries) {
  // 12-bit samples 0xABC, 0x123 and 5-bit samples 1, 2, 31 packed MSB first.
  const uint8_t twelve[] = {0xAB, 0xC1, 0x23};
  // The second argument counts samples, not bytes: sample 1 at 12 bits starts at bit 12, in the
  // middle of the second byte.
  EXPECT_EQ(ReadPackedSample(twelve, 0, 12), 0xABCu);
  EXPECT_EQ(ReadPackedSample(twelve, 1, 12), 0x123u);
  const uint8_t five[] = {0b00001000, 0b10111110};
  EXPECT_EQ(ReadPackedSample(five, 0, 5), 1u);
  // Sample 1 takes bits 5 to 9, three from the first byte and two from the second.
  EXPECT_EQ(ReadPackedSample(five, 1, 5), 2u);
  EXPECT_EQ(ReadPackedSample(five, 2, 5), 31u);
  EXPECT_FLOAT_EQ(codecs::HalfToFloat(0x3C00), 1.0f);
  EXPECT_FLOAT_EQ(codecs::HalfToFloat(0x3800), 0.5f);
  // Values outside 0..1 clamp to the nearer end instead of wrapping in the 16-bit result.
  EXPECT_EQ(codecs::UnitToSixteen(-0.5), 0);
  EXPECT_EQ(codecs::UnitToSixteen(7.0), 65535);
}

// ---- A one-row little-endian TIFF ----

struct TiffSpec {
  // The test cases fill this struct by position, so the order of these fields is part of every
  // case below; a new field belongs at the end or all the cases shift.
  uint16_t bits = 8, samples = 1, photometric = 1, planar = 1, format = 1, predictor = 1;
  // With predictor 2 these are the stored differences, because the builder writes them as given
  // and does no differencing of its own.
  std::vector<double> values;      // sample values, pixel by pixel (all planes interleaved)
  // All red entries come first, then all green, then all blue, so entry i has its green at 2^bits
  // + i.
  std::vector<uint16_t> colormap;  // 3 * 2^bits entries for palettes
};

// Appends one sample to a strip. `bit` is the number of bits written to that strip so far, and the
// packed branch uses it to tell when a new byte must be opened, so the caller keeps one counter
// per strip and starts it at 0.
void PutSample(std::vector<uint8_t>& row, size_t& bit, const TiffSpec& s, double v) {
  if (s.format == 3) {
    if (s.bits == 32) {
      const auto u = std::bit_cast<uint32_t>(static_cast<float>(v));
      for (int i = 0; i < 4; ++i) row.push_back(uint8_t(u >> 8 * i));
    } else {
      // Any floating depth other than 32 takes this branch and writes eight bytes, so a spec with
      // format 3 needs 32 or 64 bits.
      const auto u = std::bit_cast<uint64_t>(v);
      for (int i = 0; i < 8; ++i) row.push_back(uint8_t(u >> 8 * i));
    }
    bit += s.bits;
    return;
  }
  // A double holds every 32-bit integer exactly, so 4294967295.0 arrives here unchanged. Integer
  // samples must lie in 0..2^32-1 for this conversion to be defined.
  const auto u = static_cast<uint32_t>(v);
  if (s.bits == 16 || s.bits == 24 || s.bits == 32) {  // whole words in the file's byte order
    for (int i = 0; i < s.bits / 8; ++i) row.push_back(uint8_t(u >> 8 * i));
    bit += s.bits;
    return;
  }
  // Other depths are packed from the most significant bit down. The 3-bit samples 0, 3, 7 make the
  // bits 000 011 111 and so the bytes 0x0F, 0x80; a new byte starts as zero, which also pads the
  // end of the row.
  for (int i = s.bits - 1; i >= 0; --i, ++bit) {
    if (bit % 8 == 0) row.push_back(0);
    if (u >> i & 1) row.back() |= uint8_t(0x80 >> (bit % 8));
  }
}

// Lays the file out as header, strips, long tag values and then the directory, so each offset is
// known by the time it is written. The one exception is the header's pointer to the directory,
// which is patched in afterwards.
std::vector<uint8_t> BuildTiff(const TiffSpec& s) {
  const size_t width = s.values.size() / s.samples;
  const int planes = s.planar == 2 ? s.samples : 1;
  std::vector<std::vector<uint8_t>> strips(planes);
  for (int p = 0; p < planes; ++p) {
    // Restarting the count makes every plane begin on a byte boundary. In the 2-bit planar case
    // the red plane holds 3 and 2, which is the single byte 0xE0.
    size_t bit = 0;
    for (size_t x = 0; x < width; ++x)
      for (int c = 0; c < s.samples; ++c)
        if (planes == 1 || c == p) PutSample(strips[p], bit, s, s.values[x * s.samples + c]);
  }
  // The byte order mark and the number 42, then four zero bytes that hold the place of the
  // directory offset.
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) { codecs::PutLe16(v, x); };
  std::vector<uint32_t> offsets, counts;
  for (const auto& strip : strips) {
    offsets.push_back(static_cast<uint32_t>(file.size()));
    // The count is taken from the strip itself, so the padding byte below, which keeps the next
    // offset even, is not part of it.
    counts.push_back(static_cast<uint32_t>(strip.size()));
    file.insert(file.end(), strip.begin(), strip.end());
    if (file.size() % 2) file.push_back(0);
  }
  struct Tag {
    uint16_t id, type;
    std::vector<uint32_t> values;
  };
  // Type 3 is a 16-bit value and type 4 a 32-bit one. Tag 258 needs one value per sample, while
  // 273 and 279 need one per strip: four for planar CMYK, one for any contiguous page.
  std::vector<Tag> tags = {{256, 4, {static_cast<uint32_t>(width)}},
                           {257, 4, {1}},
                           {258, 3, std::vector<uint32_t>(s.samples, s.bits)},
                           {259, 3, {1}},
                           {262, 3, {s.photometric}},
                           {273, 4, offsets},
                           {277, 3, {s.samples}},
                           {278, 4, {1}},
                           {279, 4, counts},
                           {284, 3, {s.planar}}};
  if (s.predictor != 1) tags.push_back({317, 3, {s.predictor}});
  if (!s.colormap.empty()) tags.push_back({320, 3, {s.colormap.begin(), s.colormap.end()}});
  // The photometric check matters because CMYK also has four samples, and there the fourth is ink
  // rather than alpha.
  if (s.samples == 4 && s.photometric == 2) tags.push_back({338, 3, {2}});  // unassociated alpha
  tags.push_back({339, 3, std::vector<uint32_t>(s.samples, s.format)});
  // Directory entries must ascend by id; sorting here lets a new tag be pushed anywhere above.
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });
  // Values that do not fit the entry go before the directory.
  std::vector<uint32_t> where(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t unit = tags[i].type == 3 ? 2 : 4;
    // Up to four bytes sit in the entry itself. Two 16-bit values fit, but the three depths of an
    // RGB page take six bytes and go outside. An offset of 0 then marks "inline", which no real
    // offset can equal because the header fills the first eight bytes.
    if (tags[i].values.size() * unit <= 4) continue;
    where[i] = static_cast<uint32_t>(file.size());
    for (uint32_t v : tags[i].values) unit == 2 ? put16(file, v) : codecs::PutLe32(file, v);
  }
  const auto ifd = static_cast<uint32_t>(file.size());
  std::memcpy(file.data() + 4, &ifd, 4);
  put16(file, static_cast<uint32_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    const Tag& t = tags[i];
    put16(file, t.id);
    put16(file, t.type);
    // This field counts values, not bytes.
    codecs::PutLe32(file, static_cast<uint32_t>(t.values.size()));
    if (where[i]) {
      codecs::PutLe32(file, where[i]);
    } else if (t.type == 3) {
      // A lone 16-bit value fills the first half of the four-byte field, and the zero after it
      // pads the rest.
      put16(file, t.values[0]);
      put16(file, t.values.size() > 1 ? t.values[1] : 0);
    } else {
      codecs::PutLe32(file, t.values[0]);
    }
  }
  // A next-directory offset of 0 ends the chain, so the file has one page.
  codecs::PutLe32(file, 0);
  return file;
}

// Pixel x as B, G, R(, A) at the bitmap's own depth.
std::vector<uint32_t> PixelAt(const Bitmap& b, int x) {
  const PixelFormat f = b.GetPixelFormat();
  const uint8_t* row = b.Row(0);
  if (f == PixelFormat8bppIndexed) {
    ColorPalette p;
    b.GetPalette(p);
    const ARGB c = p.Entries.at(row[x]);
    return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
  }
  // Formats not listed here are read as one byte per channel. The size then gives the channel
  // count: 48 / 16 and 24 / 8 are both 3, 64 / 16 is 4.
  const bool wide = f == PixelFormat48bppRGB || f == PixelFormat64bppARGB || f == PixelFormat64bppPARGB;
  const int channels = GetPixelFormatSize(f) / (wide ? 16 : 8);
  std::vector<uint32_t> out;
  for (int c = 0; c < channels; ++c)
    out.push_back(wide ? row[2 * (channels * x + c)] | row[2 * (channels * x + c) + 1] << 8 : row[channels * x + c]);
  return out;
}

TEST(TiffDepths, SamplesOfEveryLayoutScaleExactly) {
  struct Case {
    const char* what;
    TiffSpec spec;
    PixelFormat format;
    std::vector<std::vector<uint32_t>> pixels;  // B, G, R(, A) per pixel
  };
  std::vector<uint16_t> palette16(3 * 65536, 0);
  palette16[1] = 0xFFFF, palette16[65536 + 1] = 0x8000, palette16[2 * 65536 + 1] = 0x0101;  // entry 1
  // 0x0100 is 0.996 of a level at 8 bits, so the blue of entry 5 must come out as 1, where
  // truncation would give 0.
  std::vector<uint16_t> palette3(3 * 8, 0);
  palette3[5] = 0xFFFF, palette3[8 + 5] = 0x8080, palette3[16 + 5] = 0x0100;  // entry 5
  const Case cases[] = {
      {"3-bit grey",
       {3, 1, 1, 1, 1, 1, {0, 3, 7}, {}},
       PixelFormat8bppIndexed,
       {{0, 0, 0}, {109, 109, 109}, {255, 255, 255}}},
      {"6-bit white-is-zero",
       {6, 1, 0, 1, 1, 1, {0, 63, 20}, {}},
       PixelFormat8bppIndexed,
       {{255, 255, 255}, {0, 0, 0}, {174, 174, 174}}},
      {"12-bit grey",
       {12, 1, 1, 1, 1, 1, {0, 2048, 4095}, {}},
       PixelFormat48bppRGB,
       {{0, 0, 0}, {32776, 32776, 32776}, {65535, 65535, 65535}}},
      {"12-bit grey, horizontal predictor",
       {12, 1, 1, 1, 1, 2, {100, 4095, 2}, {}},
       PixelFormat48bppRGB,
       {{1600, 1600, 1600}, {1584, 1584, 1584}, {1616, 1616, 1616}}},  // 100, 99, 101
      {"2-bit RGB planar",
       {2, 3, 2, 2, 1, 1, {3, 0, 1, 2, 3, 0}, {}},
       PixelFormat24bppRGB,
       {{85, 0, 255}, {0, 255, 170}}},
      {"5-bit RGB", {5, 3, 2, 1, 1, 1, {30, 1, 31}, {}}, PixelFormat24bppRGB, {{255, 8, 247}}},
      {"10-bit RGBA", {10, 4, 2, 1, 1, 1, {1023, 512, 0, 341}, {}}, PixelFormat64bppARGB, {{0, 32800, 65535, 21845}}},
      {"14-bit RGB planar", {14, 3, 2, 2, 1, 1, {16383, 8192, 1}, {}}, PixelFormat48bppRGB, {{4, 32770, 65535}}},
      {"24-bit RGB", {24, 3, 2, 1, 1, 1, {0xFFFFFF, 0x800000, 0}, {}}, PixelFormat48bppRGB, {{0, 32768, 65535}}},
      {"32-bit grey",
       {32, 1, 1, 1, 1, 1, {4294967295.0, 65537}, {}},
       PixelFormat48bppRGB,
       {{65535, 65535, 65535}, {1, 1, 1}}},
      {"32-bit float RGB clamped", {32, 3, 2, 1, 3, 1, {1.5, 0.5, -2}, {}}, PixelFormat48bppRGB, {{0, 32768, 65535}}},
      {"64-bit float grey", {64, 1, 1, 1, 3, 1, {0.25}, {}}, PixelFormat48bppRGB, {{16384, 16384, 16384}}},
      {"16-bit palette",
       {16, 1, 3, 1, 1, 1, {1, 0}, palette16},
       PixelFormat48bppRGB,
       {{0x0101, 0x8000, 0xFFFF}, {0, 0, 0}}},
      {"3-bit palette", {3, 1, 3, 1, 1, 1, {5}, palette3}, PixelFormat8bppIndexed, {{1, 128, 255}}},
      // R = (1 - C)(1 - K): C = 1/2, K = 1/4 gives 0.375.
      {"16-bit CMYK planar", {16, 4, 5, 2, 1, 1, {32768, 0, 65535, 16384}, {}}, PixelFormat24bppRGB, {{0, 191, 96}}},
      {"12-bit CMYK",
       {12, 4, 5, 1, 1, 1, {0, 0, 0, 0, 4095, 4095, 4095, 4095}, {}},
       PixelFormat24bppRGB,
       {{255, 255, 255}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = BuildTiff(c.spec);
    const auto b = LoadBitmapFromMemory(file.data(), file.size());
    // The assertion ends the whole test, not just this case, because the checks below read the
    // pixels directly.
    ASSERT_TRUE(b->IsValid()) << "status " << b->GetLastStatus();
    // Wrapping one side in std::string compares the text of the names even if they are plain C
    // strings.
    EXPECT_EQ(PixelFormatName(b->GetPixelFormat()), std::string(PixelFormatName(c.format)));
    ASSERT_EQ(b->GetWidth(), static_cast<int>(c.pixels.size()));
    for (size_t x = 0; x < c.pixels.size(); ++x)
      EXPECT_EQ(PixelAt(*b, static_cast<int>(x)), c.pixels[x]) << "pixel " << x;
  }
}

// A 2x1 BMP of 16-bit pixels with the 5-6-5 bit fields.
TEST(BmpBitFields, ScaleWithRounding) {
  std::vector<uint8_t> f = {'B', 'M'};
  const uint32_t pixels = 14 + 40 + 12;
  codecs::PutLe32(f, pixels + 4);
  codecs::PutLe32(f, 0);
  codecs::PutLe32(f, pixels);
  for (uint32_t v : {40u, 2u, 1u}) codecs::PutLe32(f, v);  // header size, width, height
  codecs::PutLe16(f, 1);
  codecs::PutLe16(f, 16);
  // Compression 3 selects bit fields, which is why the red, green and blue masks follow the
  // 40-byte header and the pixels start at 66.
  for (uint32_t v : {3u, 4u, 2835u, 2835u, 0u, 0u, 0xF800u, 0x07E0u, 0x001Fu}) codecs::PutLe32(f, v);
  codecs::PutLe16(f, 30u << 11 | 1u << 5 | 16u);  // red 30/31, green 1/63, blue 16/31
  codecs::PutLe16(f, 0xFFFF);
  const auto b = LoadBitmapFromMemory(f.data(), f.size());
  ASSERT_TRUE(b->IsValid());
  int32_t stride = 0;
  const auto px = codecs::ReadPixelsAs(*b, PixelFormat24bppRGB, stride);
  // Bytes run blue, green, red: 16/31 of 255 is 131.6, 1/63 is 4.05 and 30/31 is 246.8.
  EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 6), (std::vector<int>{132, 4, 247, 255, 255, 255}));
}

}  // namespace
}  // namespace vellumark
