// Invert: every colour channel c becomes 255 - c through a colour matrix;
// alpha is kept.
//
// The matrix maps each pixel on its own, so Invert is one pass over the
// pixels through a table. A table is read off a probe: a small bitmap of the
// image's format holding every pixel value (every index of the palette, every
// 16-bit word, every channel level at every alpha) drawn through the matrix
// exactly as the image would be. The pass then gives the drawn bytes without
// drawing, in place for the formats drawn in place and into the 24-bit copy
// for the others.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "adjust/attribute_redraw.h"
#include "control/dispatch_binding.h"
#include "platform/drawing/graphics.h"
#include "platform/threads/parallel_rows.h"
#include "raster/apply_effect.h"
#include "raster/table_pass.h"

namespace vellumark {

namespace {

// The value of pixel x of a row: an index for the indexed formats, a
// little-endian word for the 16-bit ones.
int ValueAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8:
      return row[x];
    default:
      return row[2 * size_t(x)] | (row[2 * size_t(x) + 1] << 8);
  }
}

void PutValue(uint8_t* row, int x, int bits, int value) {
  if (bits == 8) {
    row[x] = static_cast<uint8_t>(value);
  } else if (bits == 16) {
    row[2 * size_t(x)] = static_cast<uint8_t>(value);
    row[2 * size_t(x) + 1] = static_cast<uint8_t>(value >> 8);
  } else {
    const int perByte = 8 / bits, shift = (perByte - 1 - x % perByte) * bits, mask = (1 << bits) - 1;
    uint8_t& b = row[x / perByte];
    b = static_cast<uint8_t>((b & ~(mask << shift)) | ((value & mask) << shift));
  }
}

// Result bytes of every value of an indexed or 16-bit format: `Bytes` bytes
// per value (3 when the format is drawn into a 24-bit copy, else 2).
struct ValueTable {
  std::vector<uint8_t> Out;
  int Bytes = 0;
};

// The probe for `image`: every value once, 256 values a row, with the
// image's palette.
std::optional<ValueTable> ValueTableFor(const Bitmap& image) {
  const PixelFormat format = image.GetPixelFormat();
  const int bits = GetPixelFormatSize(format);
  // Every value a row can hold, indices past the palette included.
  const int values = 1 << bits;
  const int w = std::min(values, 256), h = values / w;
  std::unique_ptr<Bitmap> probe = Bitmap::Create(w, h, format);
  if (!probe->IsValid()) return std::nullopt;
  if (IsIndexedPixelFormat(format)) {
    ColorPalette palette;
    if (image.GetPalette(palette) != Ok || probe->SetPalette(palette) != Ok) return std::nullopt;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) PutValue(probe->Row(y), x, bits, y * w + x);
  InvertByDrawing(probe);
  if (!probe->IsValid() || probe->GetWidth() != w || probe->GetHeight() != h) return std::nullopt;
  const PixelFormat drawn = probe->GetPixelFormat();
  if (drawn != format && drawn != PixelFormat24bppRGB) return std::nullopt;
  ValueTable table;
  table.Bytes = drawn == PixelFormat24bppRGB ? 3 : 2;
  table.Out.resize(size_t(values) * table.Bytes);
  for (int y = 0; y < h; ++y)
    std::memcpy(&table.Out[size_t(y) * w * table.Bytes], probe->Row(y), size_t(w) * table.Bytes);
  return table;
}

// The 32-bit formats: the new colour byte of level c at alpha a, the same
// for blue, green and red, and the new alpha of alpha a.
struct ChannelTable {
  uint8_t Colour[256][256];  // [a][c]
  uint8_t Alpha[256];
};

std::unique_ptr<ChannelTable> ChannelTableFor(PixelFormat format) {
  std::unique_ptr<Bitmap> probe = Bitmap::Create(256, 256, format);
  if (!probe->IsValid()) return nullptr;
  for (int a = 0; a < 256; ++a) {
    uint8_t* p = probe->Row(a);
    for (int c = 0; c < 256; ++c, p += 4) p[0] = p[1] = p[2] = uint8_t(c), p[3] = uint8_t(a);
  }
  InvertByDrawing(probe);
  if (!probe->IsValid() || probe->GetPixelFormat() != format) return nullptr;
  auto table = std::make_unique<ChannelTable>();
  for (int a = 0; a < 256; ++a) {
    const uint8_t* p = probe->Row(a);
    table->Alpha[a] = p[3];
    for (int c = 0; c < 256; ++c, p += 4) {
      // A drawing that mixed channels or made alpha depend on colour could
      // not be a table: such a format keeps being drawn.
      if (p[1] != p[0] || p[2] != p[0] || p[3] != table->Alpha[a]) return nullptr;
      table->Colour[a][c] = p[0];
    }
  }
  return table;
}

// The table of a 32-bit format, read once per process (the drawing it
// stands for never changes); null when the format cannot be a table.
const ChannelTable* SharedChannelTable(PixelFormat format) {
  static std::mutex mutex;
  static std::unique_ptr<ChannelTable> tables[3];
  static bool made[3] = {};
  const int i = format == PixelFormat32bppARGB ? 0 : format == PixelFormat32bppPARGB ? 1 : 2;
  std::lock_guard<std::mutex> lock(mutex);
  if (!made[i]) {
    tables[i] = ChannelTableFor(format);
    made[i] = true;
  }
  return tables[i].get();
}

bool Opaque(const Bitmap& image) {
  const int w = image.GetWidth();
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* p = image.Row(y) + 3;
    uint8_t all = 255;
    for (int x = 0; x < w; ++x, p += 4) all &= *p;
    if (all != 255) return false;
  }
  return true;
}

// The passes below rewrite the rows on the call's threads, in place or, when
// the store is shared with an undo copy, into a store of the image's own.
void InvertRows24(Bitmap& image) {
  const size_t rowBytes = static_cast<size_t>(image.GetWidth()) * 3;
  RewriteRows(image, rowBytes,
              [rowBytes](const uint8_t* source, uint8_t* target, int) { InvertBytes(source, target, rowBytes); });
}

void InvertRows32(Bitmap& image, const ChannelTable& t) {
  const int w = image.GetWidth();
  RewriteRows(image, size_t(w) * 4, [w, &t](const uint8_t* s, uint8_t* p, int) {
    for (int x = 0; x < w; ++x, s += 4, p += 4) {
      const uint8_t* colour = t.Colour[s[3]];
      const uint8_t b = colour[s[0]], g = colour[s[1]], r = colour[s[2]], a = t.Alpha[s[3]];
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
  });
}

// The 16-bit formats in place: each word through the table.
void InvertRows16(Bitmap& image, const ValueTable& t) {
  const int w = image.GetWidth();
  RewriteRows(image, size_t(w) * 2, [w, &t](const uint8_t* s, uint8_t* out, int) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* v = &t.Out[size_t(ValueAt(s, x, 16)) * 2];
      out[2 * size_t(x)] = v[0];
      out[2 * size_t(x) + 1] = v[1];
    }
  });
}

// `into`, the 24-bit copy of an indexed or 16-bit image, gets the table's
// bytes of each value of `image`.
void InvertRowsInto24(const Bitmap& image, Bitmap& into, const ValueTable& t) {
  const int w = image.GetWidth(), bits = GetPixelFormatSize(image.GetPixelFormat());
  const uint8_t* const sourcePixels = image.Scan0();
  uint8_t* const outPixels = into.Scan0();
  ParallelRows(image.GetHeight(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* source = sourcePixels + size_t(y) * size_t(image.Stride());
      uint8_t* out = outPixels + size_t(y) * size_t(into.Stride());
      for (int x = 0; x < w; ++x) std::memcpy(out + 3 * size_t(x), &t.Out[size_t(ValueAt(source, x, bits)) * 3], 3);
    }
  });
}

// Inverts `image` through a table; false when its format has none (it is
// then drawn).
bool InvertByTable(std::unique_ptr<Bitmap>& image) {
  const PixelFormat format = image->GetPixelFormat();
  if (format == PixelFormat24bppRGB) {
    InvertRows24(*image);
    return true;
  }
  if (format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppRGB) {
    // Straight-alpha pixels are drawn through a premultiplied copy, and a
    // pixel is written back only when its premultiplied value changed, which
    // ties the channels of a translucent pixel together: only an opaque
    // image is a table then.
    if (format == PixelFormat32bppARGB && !Opaque(*image)) return false;
    const ChannelTable* table = SharedChannelTable(format);
    if (!table) return false;
    InvertRows32(*image, *table);
    return true;
  }
  if (!IsIndexedPixelFormat(format) && GetPixelFormatSize(format) != 16) return false;
  const std::optional<ValueTable> table = ValueTableFor(*image);
  if (!table) return false;
  if (table->Bytes == 2) {
    InvertRows16(*image, *table);
    return true;
  }
  // Drawn into a 24-bit copy: the copy carries what a clone carries.
  auto copy = image->Clone(Rect{0, 0, image->GetWidth(), image->GetHeight()}, PixelFormat24bppRGB);
  if (!copy->IsValid() || copy->GetLastStatus() != Ok) return true;  // as the drawing: the image stays
  InvertRowsInto24(std::as_const(*image), *copy, *table);
  image = std::move(copy);
  return true;
}

}  // namespace

void CVellumarkCtrl::Invert() {
  if (!CurrentImage) return;
  const ThreadBudgetScope threads(threads_);
  if (!InvertByTable(CurrentImage)) InvertByDrawing(CurrentImage);
  RefreshAfterEdit();
}

// The colour matrix drawn over the image.
void InvertByDrawing(std::unique_ptr<Bitmap>& image) {
  ImageAttributes attributes;
  ColorMatrix m{};
  m.m[0][0] = -1;
  m.m[1][1] = -1;
  m.m[2][2] = -1;
  m.m[3][3] = 1;
  m.m[4][0] = m.m[4][1] = m.m[4][2] = 1;
  m.m[4][4] = 1;
  attributes.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
  // The formats an effect widens are the ones drawn into a 24-bit copy.
  RedrawWithAttributes(image, attributes, RedrawFormats::CopyAllLowDepth);
}

void RegisterInvertMembers(ControlBindings& b) { VELLUMARK_BIND_METHOD(b, Invert); }

}  // namespace vellumark
