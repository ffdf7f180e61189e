// Bitmap content hashes on xxHash (XXH3, 64 bits).
#include "platform/imaging/content_hash.h"

#include <xxhash.h>

#include <memory>

namespace vellumark {

namespace {
// Hashes a bitmap by feeding one XXH3 state in a fixed order: the header values, the palette, then
// the pixel store. A unique_ptr with this deleter frees the state on each return path.
struct StateDeleter {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};
}  // namespace

uint64_t BitmapContentHash(const Bitmap& bitmap) {
  if (!bitmap.IsValid()) return 0;
  const std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) return 0;
  // The values share one 64-bit type, so the array is 32 bytes with no padding whose stray
  // contents could change the hash.
  const int64_t header[] = {bitmap.GetWidth(), bitmap.GetHeight(), static_cast<int64_t>(bitmap.GetPixelFormat()),
                            bitmap.Stride()};
  XXH3_64bits_update(state.get(), header, sizeof header);
  ColorPalette palette;
  if (bitmap.GetPaletteSize() > 0 && bitmap.GetPalette(palette) == Ok) {
    XXH3_64bits_update(state.get(), &palette.Flags, sizeof palette.Flags);
    XXH3_64bits_update(state.get(), palette.Entries.data(), palette.Entries.size() * sizeof(ARGB));
  }
  // Rows are contiguous, Stride() bytes apart: one pass over the store.
  const size_t bytes = static_cast<size_t>(bitmap.Stride()) * static_cast<size_t>(bitmap.GetHeight());
  if (bitmap.Stride() > 0 && bytes > 0) XXH3_64bits_update(state.get(), bitmap.Scan0(), bytes);
  return XXH3_64bits_digest(state.get());
}

}  // namespace vellumark
