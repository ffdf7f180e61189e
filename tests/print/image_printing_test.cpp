// Printing through a private CUPS scheduler to an IPP Everywhere printer;
// the printer's job documents are checked with pdfinfo and pdftoppm for the
// page, the placement of the image and its colour.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixtures.h"
#include "support/print_stack.h"

namespace vellumark {
namespace {

using V = Variant;

// The non-white area of a job's page rendered at 72 dpi (one pixel per
// point), and the colour at its centre.
struct PrintedBox {
  int pageWidth = 0, pageHeight = 0;
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  std::vector<uint8_t> rgb;                        // the rendered page
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  // The colour at a fraction of the box's width and height, as "r g b".
  std::string At(double fx, double fy) const {
    if (right < 0) return "none";
    const int x = left + static_cast<int>(fx * Width()), y = top + static_cast<int>(fy * Height());
    const uint8_t* c = rgb.data() + (size_t(y) * pageWidth + x) * 3;
    return std::to_string(c[0] / 64) + " " + std::to_string(c[1] / 64) + " " + std::to_string(c[2] / 64);
  }
};

PrintedBox RenderedBox(const std::string& pdf) {
  PrintedBox box;
  const std::string ppm = CommandOutput("/usr/bin/pdftoppm -r 72 -singlefile '" + pdf + "' 2>/dev/null");
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3) return box;
  const auto* px = reinterpret_cast<const uint8_t*>(ppm.data()) + used + 1;
  if (ppm.size() < static_cast<size_t>(used + 1) + size_t(w) * h * 3) return box;
  box = {w, h, w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = px + (size_t(y) * w + x) * 3;
      if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
    }
  box.rgb.assign(px, px + size_t(w) * h * 3);
  return box;
}

// 192 x 96 pixels at 96 x 48 dpi: 2 x 2 inches. Red on the left half, blue
// on the right.
std::unique_ptr<Bitmap> TwoInchImage() {
  auto image =
      PatternBitmap(192, 96, PixelFormat24bppRGB, [](int x, int) -> ARGB { return x < 96 ? 0xFFFF0000 : 0xFF0000FF; });
  image->SetResolution(96, 48);
  return image;
}

class ImagePrintingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { stack_ = new PrintStack; }
  static void TearDownTestSuite() { delete stack_; }
  void SetUp() override {
    ASSERT_EQ(stack_->Error(), "") << "the private print stack did not start";
    ctrl_ = MakeControl();
    CtrlTestAccess::InstallImage(*ctrl_, TwoInchImage());
  }
  // Prints with `method` and answers the box of the job that arrived.
  PrintedBox PrintAndRender(const std::string& method, std::vector<V> args) {
    EXPECT_TRUE(Call(*ctrl_, method, std::move(args)).AsBool()) << method;
    const std::string job = stack_->WaitForJobFile(++jobs_);
    EXPECT_FALSE(job.empty()) << method << ": no job arrived";
    if (job.empty()) return {};
    EXPECT_NE(CommandOutput("/usr/bin/pdfinfo '" + job + "'").find("GdiplusPrint"), std::string::npos);
    return RenderedBox(job);
  }
  V Server() { return V::String(stack_->Scheduler()); }

  static PrintStack* stack_;
  static int jobs_;
  std::unique_ptr<CVellumarkCtrl> ctrl_;
};
PrintStack* ImagePrintingTest::stack_;
int ImagePrintingTest::jobs_ = 0;

// The queue's page is US Letter with quarter-inch margins: the printable
// area starts 18 points from the left and the top.
TEST_F(ImagePrintingTest, NaturalSizeComesFromTheResolutionAtThePrintableCorner) {
  const PrintedBox box = PrintAndRender("PrintToPrintServer", {Server(), V::String(PrintStack::kQueue)});
  EXPECT_EQ(box.pageWidth, 612);
  EXPECT_EQ(box.pageHeight, 792);
  EXPECT_NEAR(box.left, 18, 1);
  EXPECT_NEAR(box.top, 18, 1);
  EXPECT_NEAR(box.Width(), 144, 2);
  EXPECT_NEAR(box.Height(), 144, 2);
  // Colours in quarters of full intensity: red on the left, blue on the right.
  EXPECT_EQ(box.At(0.25, 0.5), "3 0 0");
  EXPECT_EQ(box.At(0.75, 0.5), "0 0 3");
}

TEST_F(ImagePrintingTest, BySizeStretchesTheWholeImageToHundredthsOfAnInch) {
  const PrintedBox box =
      PrintAndRender("PrintToPrintServerBySize", {Server(), V::String(PrintStack::kQueue), V::Long(400), V::Long(300)});
  EXPECT_NEAR(box.left, 18, 1);
  EXPECT_NEAR(box.top, 18, 1);
  EXPECT_NEAR(box.Width(), 288, 2);
  EXPECT_NEAR(box.Height(), 216, 2);
}

TEST_F(ImagePrintingTest, NaturalSizePrintsWhatTheZoomShows) {
  Put(*ctrl_, "ZoomValue", V::Double(0.5));
  Call(*ctrl_, "Zoom");
  ASSERT_EQ(ctrl_->View().DisplayWidth(), 96);
  // The server named in the printer name, as a network printer path.
  const PrintedBox box =
      PrintAndRender("PrintToPrintServer", {V::String(""), V::String("\\\\" + stack_->Scheduler() + "\\vellumark")});
  EXPECT_NEAR(box.Width(), 72, 2);
  EXPECT_NEAR(box.Height(), 72, 2);
  EXPECT_EQ(box.At(0.9, 0.9), "3 0 0") << "only the top-left quarter, which is red";
}

TEST_F(ImagePrintingTest, PrintersThatDoNotExistAnswerFalse) {
  const int before = stack_->JobFiles();
  const std::string closed = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  EXPECT_FALSE(Call(*ctrl_, "PrintToPrintServer", {Server(), V::String("nosuchqueue")}).AsBool());
  EXPECT_FALSE(Call(*ctrl_, "PrintToPrintServer", {V::String(closed), V::String(PrintStack::kQueue)}).AsBool());
  EXPECT_FALSE(
      Call(*ctrl_, "PrintToPrintServerBySize", {Server(), V::String(""), V::Long(100), V::Long(100)}).AsBool());
  EXPECT_FALSE(Call(*ctrl_, "PrintToPrintServer", {V::String("a/b"), V::String(PrintStack::kQueue)}).AsBool());
  EXPECT_EQ(stack_->JobFiles(), before);
}

TEST_F(ImagePrintingTest, AJobTheSchedulerRefusesAnswersFalse) {
  ASSERT_EQ(CommandOutput("/usr/sbin/cupsreject -h " + stack_->Scheduler() + " " + PrintStack::kQueue + " 2>&1"), "");
  const bool printed = Call(*ctrl_, "PrintToPrintServer", {Server(), V::String(PrintStack::kQueue)}).AsBool();
  CommandOutput("/usr/sbin/cupsaccept -h " + stack_->Scheduler() + " " + PrintStack::kQueue);
  EXPECT_FALSE(printed);
}

TEST_F(ImagePrintingTest, WithoutAnImageNothingIsAskedOrPrinted) {
  auto empty = MakeControl();
  std::vector<std::string> notes;
  empty->GetWindow()->SetNotifyHandler(
      [&](const std::string& title, const std::vector<std::string>&) { notes.push_back(title); });
  EXPECT_FALSE(Call(*empty, "PrintImage").AsBool());
  EXPECT_FALSE(Call(*empty, "PrintToPrintServer", {Server(), V::String(PrintStack::kQueue)}).AsBool());
  EXPECT_TRUE(notes.empty()) << "no dialog without an image";
  // With an image, a window without a screen tells the host about the
  // dialog and answers as if it was cancelled.
  ctrl_->GetWindow()->SetNotifyHandler(
      [&](const std::string& title, const std::vector<std::string>&) { notes.push_back(title); });
  EXPECT_FALSE(Call(*ctrl_, "PrintImageBySize", {V::Long(100), V::Long(100)}).AsBool());
  EXPECT_EQ(notes, std::vector<std::string>{"Print"});
}

// The default printer and the configured scheduler are the process's
// environment, so the CLI runs them in a process of their own.
TEST_F(ImagePrintingTest, TheDefaultPrinterAndTheConfiguredScheduler) {
  ScratchDir home;
  const std::string script = home / "print.vm";
  std::ofstream(script) << "NewImage 192, 96, 96, 0\nPrintToDefaultPrinterBySize 400, 300\n.expect True\n"
                        << "PrintToPrintServer \"\", \"vellumark\"\n.expect True\nPrintImage\n.expect False\n";
  const std::string env =
      "env -u PRINTER -u LPDEST HOME='" + home.Path() + "' CUPS_SERVER=" + stack_->Scheduler() + " ";
  const std::string out = CommandOutput(env + VELLUMARK_CLI + " run '" + script + "' 2>&1; echo status $?");
  EXPECT_EQ(out,
            "True\nTrue\nnotify: Print: the print dialog cannot be shown without a display: Cancel\nFalse\nstatus 0\n");
  const PrintedBox stretched = RenderedBox(stack_->WaitForJobFile(++jobs_));
  EXPECT_NEAR(stretched.Width(), 288, 2);
  EXPECT_FALSE(stack_->WaitForJobFile(++jobs_).empty());
  // A scheduler without printers has no default.
  const std::string none = "env -u PRINTER -u LPDEST HOME='" + home.Path() +
                           "' CUPS_SERVER=127.0.0.1:" + std::to_string(FreeLoopbackPort()) + " ";
  std::ofstream(script) << "NewImage 10, 10, 96, 0\nPrintToDefaultPrinter\n";
  EXPECT_EQ(CommandOutput(none + VELLUMARK_CLI + " run '" + script + "' 2>&1"), "False\n");
}

}  // namespace
}  // namespace vellumark
