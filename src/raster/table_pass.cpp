// The table pass over the rows of a bitmap.
#include "raster/table_pass.h"

#include <immintrin.h>

#include <cstring>

#include "platform/threads/parallel_rows.h"

namespace vellumark {

void RewriteRows(Bitmap& image, size_t rowBytes,
                 const std::function<void(const uint8_t* source, uint8_t* target, int y)>& row) {
  const Bitmap::PixelRewrite rewrite = image.RewritePixels();
  if (!rewrite.Target) return;
  const size_t stride = size_t(image.Stride());
  const size_t padding = stride > rowBytes ? stride - rowBytes : 0;
  const bool copying = rewrite.Source != rewrite.Target;
  ParallelRows(image.GetHeight(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* source = rewrite.Source + size_t(y) * stride;
      uint8_t* target = rewrite.Target + size_t(y) * stride;
      row(source, target, y);
      if (copying && padding) std::memcpy(target + rowBytes, source + rowBytes, padding);
    }
  });
}

namespace {
// Also compiled for AVX2 and picked when the processor has it; integer
// arithmetic gives the same bytes either way. The two loops keep the
// compiler from checking at run time whether the pointers overlap.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void InvertInPlace(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(255 - bytes[i]);
}

__attribute__((target_clones("avx2", "default"), optimize("O3"))) void InvertInto(const uint8_t* __restrict source,
                                                                                  uint8_t* __restrict target,
                                                                                  size_t count) {
  for (size_t i = 0; i < count; ++i) target[i] = static_cast<uint8_t>(255 - source[i]);
}
// The table as four vectors of 64 entries; each byte picks its entry by its
// low seven bits from the half its top bit names.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapBytesVbmi(const uint8_t* source, uint8_t* target,
                                                                         size_t count, const uint8_t* table) {
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i x = _mm512_loadu_si512(source + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1), high = _mm512_permutex2var_epi8(t2, x, t3);
    _mm512_storeu_si512(target + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
  for (; i < count; ++i) target[i] = table[source[i]];
}

void MapBytesPlain(const uint8_t* source, uint8_t* target, size_t count, const uint8_t* table) {
  for (size_t i = 0; i < count; ++i) target[i] = table[source[i]];
}

bool HasVbmi() {
  static const bool has = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  return has;
}
}  // namespace

void MapBytes(const uint8_t* source, uint8_t* target, size_t count, const uint8_t* table) {
  HasVbmi() ? MapBytesVbmi(source, target, count, table) : MapBytesPlain(source, target, count, table);
}

// For tests: the plain loop whatever the processor.
void MapBytesWithoutVectors(const uint8_t* source, uint8_t* target, size_t count, const uint8_t* table) {
  MapBytesPlain(source, target, count, table);
}

void InvertBytes(const uint8_t* source, uint8_t* target, size_t count) {
  if (source == target)
    InvertInPlace(target, count);
  else
    InvertInto(source, target, count);
}

}  // namespace vellumark
