// Pixel stores: zeroed memory, and the large blocks the undo history
// releases, which copies reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {
namespace {

constexpr size_t kLarge = size_t(8) << 20;  // mapped, so it can be kept

// A copy into a kept block may land in a block of another size: every byte
// of the answer is usable, whatever size the spare had.
TEST(PixelStore, CopiesReuseReleasedBlocksOfAnySize) {
  for (size_t want : {kLarge, kLarge / 2 + 4096 + 3, kLarge * 2 + 1}) {
    PixelStore::ReleaseSparePages();
    uint8_t* released = nullptr;
    {
      auto old = PixelStore::Allocate(kLarge);
      ASSERT_TRUE(old);
      old->KeepPagesWhenReleased();
      std::memset(old->data(), 0xA5, old->size());
      released = old->data();
    }
    auto store = PixelStore::AllocateForCopy(want);
    ASSERT_TRUE(store) << want;
    EXPECT_EQ(store->size(), want);
    if (want <= kLarge) EXPECT_EQ(store->data(), released) << want;  // shrunk in place
    std::memset(store->data(), 0x3C, want);
    EXPECT_TRUE(std::all_of(store->data(), store->data() + want, [](uint8_t v) { return v == 0x3C; })) << want;
  }
  // New stores are zeroed while dirty blocks are kept for copies.
  {
    auto dirty = PixelStore::Allocate(kLarge);
    dirty->KeepPagesWhenReleased();
    std::memset(dirty->data(), 0xFF, kLarge);
  }
  auto fresh = PixelStore::Allocate(kLarge);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(std::all_of(fresh->data(), fresh->data() + kLarge, [](uint8_t v) { return v == 0; }));
  PixelStore::ReleaseSparePages();
}

// A shared store copied on write into a block full of stale bytes: the
// bitmap reads every byte it had, and the other holder keeps its own.
TEST(PixelStore, CopyOnWriteIntoAReleasedBlockKeepsEveryByte) {
  constexpr int kW = 1500, kH = 1000;  // 6 MB of 32-bit rows: a mapped store
  const size_t bytes = size_t(kW) * 4 * kH;
  {
    auto stale = PixelStore::Allocate(bytes);
    stale->KeepPagesWhenReleased();
    std::memset(stale->data(), 0x77, bytes);
  }
  auto image = Bitmap::Create(kW, kH, PixelFormat32bppARGB);
  std::vector<uint8_t> expected(bytes);
  for (size_t i = 0; i < bytes; ++i) expected[i] = static_cast<uint8_t>(i * 7 + i / 6007);
  std::memcpy(image->Scan0(), expected.data(), bytes);
  const std::shared_ptr<PixelStore> shared = image->SharePixels();
  ASSERT_TRUE(shared);
  image->Row(kH - 1)[0] ^= 0xFF;  // copies first
  ASSERT_NE(image->SharePixels(), shared);
  EXPECT_EQ(std::memcmp(shared->data(), expected.data(), bytes), 0);
  expected[size_t(kH - 1) * kW * 4] ^= 0xFF;
  EXPECT_EQ(std::memcmp(std::as_const(*image).Scan0(), expected.data(), bytes), 0);
}

}  // namespace
}  // namespace vellumark
