// Switching TIFF pages: a page that cannot be decoded leaves the page shown
// before in place, pixels and all.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "platform/codecs/codec_registry.h"
#include "support/grey_tiff.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

TEST(TiffPageSwitch, PageCutShortKeepsThePreviousPage) {
  ScratchDir dir;
  const std::string path = dir / "pages.tif";
  WriteGreyTiff(path, {{4, 0}, {32, 0}});
  // The second page's strip loses its last rows; its directory stays whole.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 200);

  auto image = LoadBitmapFromFile(path);
  ASSERT_TRUE(image->IsValid());
  ASSERT_EQ(image->GetFrameCount(FrameDimensionPage), 2u);
  const uint64_t before = image->Generation();
  EXPECT_NE(image->SelectActiveFrame(FrameDimensionPage, 1), Ok);
  EXPECT_EQ(image->GetActiveFrame(), 0u);
  ASSERT_EQ(image->GetWidth(), 4);
  ASSERT_EQ(image->GetPixelFormat(), PixelFormat8bppIndexed);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(std::as_const(*image).Row(y)[x], 0x80) << x << "," << y;
  EXPECT_EQ(image->Generation(), before);
}

}  // namespace
}  // namespace vellumark
