// The table pass over the rows of a bitmap.
#include "raster/table_pass.h"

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
}  // namespace

void InvertBytes(const uint8_t* source, uint8_t* target, size_t count) {
  if (source == target)
    InvertInPlace(target, count);
  else
    InvertInto(source, target, count);
}

}  // namespace vellumark
