// The PDF page of a print job, read back with pdfinfo and pdftoppm.
#include "platform/printing/pdf_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fixtures.h"
#include "support/print_stack.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// "r g b" in quarters of full intensity at point (x, y) of a page rendered
// at 72 dpi.
std::string ColourAt(const std::string& pdf, int x, int y) {
  const std::string ppm = CommandOutput("/usr/bin/pdftoppm -r 72 -singlefile '" + pdf + "' 2>/dev/null");
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3) return "none";
  const auto* c = reinterpret_cast<const uint8_t*>(ppm.data()) + used + 1 + (size_t(y) * w + x) * 3;
  return std::to_string(c[0] / 64) + " " + std::to_string(c[1] / 64) + " " + std::to_string(c[2] / 64);
}

TEST(PdfPage, DrawsTheSourceAreaIntoTheTargetRectangle) {
  ScratchDir dir;
  auto image =
      PatternBitmap(8, 4, PixelFormat24bppRGB, [](int x, int) -> ARGB { return x < 4 ? 0xFFFF0000 : 0xFF0000FF; });
  PrintPage page;
  page.Width = 300, page.Height = 200;
  // The right half of the image (blue) into 100 x 50 points at (20, 30).
  const std::vector<uint8_t> pdf = ImagePagePdf(*image, Rect{4, 0, 4, 4}, RectF{20, 30, 100, 50}, page, "GdiplusPrint");
  ASSERT_FALSE(pdf.empty());
  const std::string path = dir / "page.pdf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
  const std::string info = CommandOutput("/usr/bin/pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Title:           GdiplusPrint"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       300 x 200 pts"), std::string::npos) << info;
  EXPECT_EQ(ColourAt(path, 70, 55), "0 0 3");
  EXPECT_EQ(ColourAt(path, 18, 55), "3 3 3");
  EXPECT_EQ(ColourAt(path, 122, 55), "3 3 3");
  EXPECT_EQ(ColourAt(path, 70, 82), "3 3 3");
}

}  // namespace
}  // namespace vellumark
