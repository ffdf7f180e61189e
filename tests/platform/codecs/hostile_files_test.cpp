// Small hostile files: declared sizes are checked before anything that
// large is allocated, and metadata that shares one block among thousands
// of entries costs that block once.
#include "support/hostile_files.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <numeric>

#include "platform/codecs/exif_reader.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using hostile::Bytes;

uint64_t PropertyBytes(const Bitmap& b) {
  const auto items = b.GetAllPropertyItems();
  return std::accumulate(items.begin(), items.end(), uint64_t(0),
                         [](uint64_t n, const PropertyItem& p) { return n + p.Value.size(); });
}

struct HostileCase {
  const char* name;
  Bytes file;
  int width;  // of the loaded image; 0 when the file is refused
  Status refusal = OutOfMemory;
};

std::vector<HostileCase> HostileCases() {
  Bytes hugeText;  // tEXt declaring 1.8 GB in a 100-byte file
  hostile::PngChunk(hugeText, "tEXt", Bytes{'T', 'i', 't', 'l', 'e', 0, 'a'}, 0x6B000000);
  Bytes manyExif;  // 4,096 entries sharing one 950 KB block
  hostile::PngChunk(manyExif, "eXIf", hostile::SharedValueIfd(4096, 950000));
  Bytes zText;  // text chunks beyond the chunk cache
  for (int i = 0; i < 200; ++i) hostile::PngChunk(zText, "tEXt", Bytes{'T', 'i', 't', 'l', 'e', 0, 'x'});
  return {
      // The chunk runs past the end of the file: the file is damaged before its pixels.
      {"png-huge-text-chunk", hostile::Png(1, 1, 2, hugeText), 0, UnknownImageFormat},
      {"png-wide-palette", hostile::Png(0x7FFFFFFF, 1, 3, {}, false), 0},
      {"png-tall-rgba", hostile::Png(1, 0x7FFFFFFF, 6, {}, false), 0},
      {"png-shared-exif", hostile::Png(1, 1, 2, manyExif), 1},
      {"png-many-text", hostile::Png(1, 1, 2, zText), 1},
      {"jpeg-shared-exif", hostile::JpegWithApp1(hostile::SharedValueIfd(4096, 65000)), 8},
      {"jpeg-many-app1", hostile::JpegWithApp1(hostile::SharedValueIfd(8, 65000), 300), 8},
      {"tiff-4000-custom-tags", hostile::TiffWithCustomTags(4000, 950000), 0},
  };
}

TEST(HostileFiles, AreRefusedOrLoadWithBoundedMetadata) {
  for (const HostileCase& c : HostileCases()) {
    const auto b = LoadBitmapFromMemory(c.file.data(), c.file.size());
    if (c.width == 0) {
      EXPECT_EQ(b->GetLastStatus(), c.refusal) << c.name;
      continue;
    }
    ASSERT_TRUE(b->IsValid()) << c.name;
    EXPECT_EQ(b->GetWidth(), c.width) << c.name;
    // Each shared block is kept once at most.
    EXPECT_LE(PropertyBytes(*b), uint64_t(1) << 20) << c.name;
  }
}

TEST(HostileFiles, OverlappingValuesAreReadOnceAndTheTotalIsBounded) {
  const Bytes shared = hostile::SharedValueIfd(4096, 65000);
  const auto items = codecs::ReadExifItems(shared.data(), shared.size());
  ASSERT_EQ(items.size(), 1u);  // EquipMake took the block; the others overlap it
  EXPECT_EQ(items[0].Id, 0x010Fu);
  EXPECT_EQ(items[0].Value.size(), 65000u);

  // 40 entries of 1 MB each, side by side: distinct values, over the budget.
  Bytes big = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t n = 40, each = 1u << 20, data = 8 + 2 + 12 * n + 4;
  hostile::Le16(big, n);
  for (uint32_t i = 0; i < n; ++i)
    hostile::Le16(big, 0x9000 + i), hostile::Le16(big, 7), hostile::Le32(big, each),
        hostile::Le32(big, data + i * each);
  hostile::Le32(big, 0);
  big.resize(data + size_t(n) * each, 'v');
  const auto many = codecs::ReadExifItems(big.data(), big.size());
  EXPECT_EQ(many.size(), size_t(kDecodeLimits.PropertyItemBytes / each));
  // The directory check in front of libtiff sees 40 MB as within its limit.
  EXPECT_TRUE(codecs::TiffDirectoryWithinLimits(big.data(), big.size(), 0));
  const Bytes tags = hostile::TiffWithCustomTags(4000, 950000);
  EXPECT_FALSE(codecs::TiffDirectoryWithinLimits(tags.data(), tags.size(), 0));
}

// Each file goes through the CLI in a process whose address space is
// capped at 150 MB (the CLI itself needs about 50): loading and asking for
// a metadata value must neither exceed that nor abort.
TEST(HostileFiles, LoadInTheCliWithinOneHundredMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime reserves address space beyond any cap";
#endif
  ScratchDir dir;
  for (const HostileCase& c : HostileCases()) {
    const std::string image = dir / (std::string(c.name) + ".img"), script = dir / "load.vm";
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
    std::ofstream(script) << "LoadImage \"" << image << "\"\nGetWidth\nGetImageEquipMake\n";
    const std::string command = "ulimit -v 150000; exec '" VELLUMARK_CLI "' run '" + script + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << out;
    // The first line of standard output, past the warning lines of standard error.
    std::string first = out;
    while (first.rfind("warning: ", 0) == 0) first.erase(0, first.find('\n') + 1);
    EXPECT_EQ(first.substr(0, first.find('\n')), std::to_string(c.width)) << c.name;
  }
}

// libpng and libjpeg leave a failed decode by longjmp; whatever the decode
// had allocated by then must still be freed. Decodes that fail at every
// stage (header, transformations, pixels, after the pixels) run in a loop
// and the heap in use must not grow with the number of runs.
TEST(HostileFiles, FailingDecodesLeaveTheHeapAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not report through mallinfo2; LeakSanitizer covers this build";
#endif
  std::vector<Bytes> failing;
  for (uint8_t type : {uint8_t(3), uint8_t(2), uint8_t(6)}) {
    const Bytes png = hostile::Png(64, 64, type);
    for (size_t cut : {size_t(20), size_t(60), png.size() / 2, png.size() - 30})
      failing.emplace_back(png.begin(), png.begin() + cut);
    Bytes badCrc = png;
    badCrc[badCrc.size() - 40] ^= 0xFF;  // inside IDAT
    failing.push_back(badCrc);
  }
  const Bytes jpeg = hostile::JpegWithApp1(hostile::SharedValueIfd(4, 4000));
  for (size_t cut : {size_t(30), jpeg.size() / 2, jpeg.size() - 100})
    failing.emplace_back(jpeg.begin(), jpeg.begin() + cut);
  for (const Bytes& f : failing) ASSERT_FALSE(LoadBitmapFromMemory(f.data(), f.size())->IsValid()) << f.size();
  auto runAll = [&] {
    for (const Bytes& f : failing) LoadBitmapFromMemory(f.data(), f.size());
  };
  for (int i = 0; i < 5; ++i) runAll();  // library caches settle
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 200; ++i) runAll();
  malloc_trim(0);
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 16 * 1024) << "heap grew by " << (after - before) << " bytes over " << 200 * failing.size()
                                       << " failed decodes";
}

}  // namespace
}  // namespace vellumark
