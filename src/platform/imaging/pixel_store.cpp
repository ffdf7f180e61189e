// PixelStore: pixel memory of bitmaps, and the spare pages the undo
// history's released copies leave behind for the next copy of an image.
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

namespace {
// Blocks at least this large are mapped (and ask for huge pages).
constexpr size_t kMappedBytes = size_t(4) << 20;

uint8_t* MapBlock(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(p);
}

// Large blocks the undo history released lately, kept for copies (the
// image's copy on write after a push): their pages are already faulted in, so a copy into one costs a
// memcpy instead of the kernel clearing fresh pages first, which is most of
// the price of copying a large image. They are marked MADV_FREE, so the
// kernel may still take their pages back under memory pressure; such pages
// read as zeros again, which a copy overwrites anyway. Two blocks cover an
// edit that copies while the copy before it is still being compressed.
class SparePages {
 public:
  static constexpr size_t kMaxBlocks = 2;

  // Never destroyed: stores released during static destruction still
  // find it.
  static SparePages& Instance() {
    static SparePages* spare = new SparePages();
    return *spare;
  }

  // A block of exactly `bytes` made from the spare block closest in size;
  // null when there is none or resizing it fails.
  uint8_t* Take(size_t bytes) {
    Block block;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (blocks_.empty()) return nullptr;
      auto closest = blocks_.begin();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if (Distance(it->size, bytes) < Distance(closest->size, bytes)) closest = it;
      block = *closest;
      blocks_.erase(closest);
    }
    if (block.size == bytes) return block.data;
    // Shrinking keeps the leading pages; growing moves the mapping without
    // copying and adds fresh pages at the end.
    void* p = mremap(block.data, block.size, bytes, MREMAP_MAYMOVE);
    if (p != MAP_FAILED) return static_cast<uint8_t*>(p);
    munmap(block.data, block.size);
    return nullptr;
  }

  // Keeps a released block, dropping the oldest one when all places are
  // taken.
  void Keep(uint8_t* data, size_t bytes) {
    madvise(data, bytes, MADV_FREE);
    Block dropped{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (blocks_.size() == kMaxBlocks) {
        dropped = blocks_.front();
        blocks_.erase(blocks_.begin());
      }
      blocks_.push_back(Block{data, bytes});
    }
    if (dropped.data) munmap(dropped.data, dropped.size);
  }

  // Gives every spare block back to the system.
  void Release() {
    std::vector<Block> blocks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blocks.swap(blocks_);
    }
    for (const Block& b : blocks) munmap(b.data, b.size);
  }

 private:
  struct Block {
    uint8_t* data = nullptr;
    size_t size = 0;
  };
  static size_t Distance(size_t a, size_t b) { return a > b ? a - b : b - a; }
  SparePages() { blocks_.reserve(kMaxBlocks); }
  std::mutex mutex_;
  std::vector<Block> blocks_;
};
}  // namespace

std::shared_ptr<PixelStore> PixelStore::Allocate(size_t bytes) {
  if (bytes < kMappedBytes) return Adopt(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)), bytes, false);
  return Adopt(MapBlock(bytes), bytes, true);
}

std::shared_ptr<PixelStore> PixelStore::AllocateForCopy(size_t bytes) {
  if (bytes < kMappedBytes) return Allocate(bytes);
  if (uint8_t* spare = SparePages::Instance().Take(bytes)) return Adopt(spare, bytes, true);
  return Allocate(bytes);
}

void PixelStore::ReleaseSparePages() { SparePages::Instance().Release(); }

PixelStore::~PixelStore() {
  if (!mapped_)
    std::free(data_);
  else if (keepPages_.load(std::memory_order_relaxed))
    SparePages::Instance().Keep(data_, size_);
  else
    munmap(data_, size_);
}

std::shared_ptr<PixelStore> PixelStore::Adopt(uint8_t* data, size_t bytes, bool mapped) {
  if (!data) return nullptr;
  try {
    return std::shared_ptr<PixelStore>(new PixelStore(data, bytes, mapped));
  } catch (const std::bad_alloc&) {
    mapped ? void(munmap(data, bytes)) : std::free(data);
    return nullptr;
  }
}

}  // namespace vellumark
