// The handle table behind BitmapHandle.
#include "platform/imaging/bitmap_handles.h"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace vellumark {

namespace {
// Keeps bitmaps alive behind plain numbers, so that callers can pass a number around instead of an
// object. One process-wide table owns each bitmap from its registration until it is taken out or
// deleted, and each function holds the table's lock while it uses the table.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<BitmapHandle, std::unique_ptr<Bitmap>> bitmaps;
  BitmapHandle last = 0;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}
}  // namespace

BitmapHandle CreateBitmapHandle(std::unique_ptr<Bitmap> bitmap) {
  // A refused bitmap is destroyed with the parameter, and 0 tells the caller so. Real handles
  // start at 1.
  if (!bitmap || !bitmap->IsValid()) return 0;
  HandleTable& t = Table();
  std::lock_guard guard(t.lock);
  if (t.bitmaps.size() >= kMaxBitmapHandles || t.last == std::numeric_limits<BitmapHandle>::max()) return 0;
  // Numbers are not reused, so a handle that was deleted can't reach a later bitmap.
  const BitmapHandle handle = ++t.last;
  t.bitmaps.emplace(handle, std::move(bitmap));
  return handle;
}

bool GetBitmapHandleSize(BitmapHandle handle, int& width, int& height) {
  HandleTable& t = Table();
  std::lock_guard guard(t.lock);
  const auto it = t.bitmaps.find(handle);
  if (it == t.bitmaps.end()) return false;
  width = it->second->GetWidth();
  height = it->second->GetHeight();
  return true;
}

bool ReadBitmapHandle(BitmapHandle handle, std::vector<uint8_t>& bgra, int& width, int& height) {
  HandleTable& t = Table();
  // The lock is held through the conversion, so another thread can't take or delete the bitmap
  // meanwhile. The outputs are set only on success.
  std::lock_guard guard(t.lock);
  const auto it = t.bitmaps.find(handle);
  if (it == t.bitmaps.end()) return false;
  Bitmap& b = *it->second;
  const int w = b.GetWidth(), h = b.GetHeight();
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  BitmapData data;
  data.Stride = w * 4;
  data.Scan0 = pixels.data();
  if (b.LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &data) != Ok)
    return false;
  b.UnlockBits(&data);
  bgra = std::move(pixels);
  width = w;
  height = h;
  return true;
}

std::unique_ptr<Bitmap> TakeBitmapHandle(BitmapHandle handle) {
  HandleTable& t = Table();
  std::lock_guard guard(t.lock);
  const auto it = t.bitmaps.find(handle);
  if (it == t.bitmaps.end()) return nullptr;
  std::unique_ptr<Bitmap> b = std::move(it->second);
  t.bitmaps.erase(it);
  return b;
}

// The bitmap is destroyed here, after TakeBitmapHandle has released the lock, so freeing it
// doesn't hold up other threads.
bool DeleteBitmapHandle(BitmapHandle handle) { return TakeBitmapHandle(handle) != nullptr; }

size_t LiveBitmapHandles() {
  HandleTable& t = Table();
  std::lock_guard guard(t.lock);
  return t.bitmaps.size();
}

}  // namespace vellumark
