// The memory of a call on a huge frame (a 1,080-byte RLE8 BMP declaring an
// 8-bit image of side x side that compresses to nothing): what the call adds
// to the process stays within about twice the pixels it produces plus the
// copy undo keeps, instead of several full-size intermediate copies.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/codecs/codec_registry.h"
#include "support/editing.h"

namespace vellumark {
namespace {

// A bottom-up RLE8 BMP of side x side with a grey palette whose only
// record ends the bitmap: every pixel is index 0.
std::vector<uint8_t> HugeRle8Bmp(int side) {
  std::vector<uint8_t> f;
  auto le = [&f](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t offset = 14 + 40 + 1024, size = offset + 2;
  f = {'B', 'M'};
  le(size, 4), le(0, 4), le(offset, 4);
  le(40, 4), le(uint32_t(side), 4), le(uint32_t(side), 4), le(1, 2), le(8, 2), le(1, 4), le(2, 4);
  le(2835, 4), le(2835, 4), le(256, 4), le(0, 4);
  for (uint32_t i = 0; i < 256; ++i) le(i * 0x010101, 4);
  f.push_back(0), f.push_back(1);  // end of bitmap
  return f;
}

int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
  return -1;
}

struct CallMemory {
  int64_t peakAbove = -1;      // bytes the call added to the resident peak
  int64_t produced = 0;        // bytes of the image (or display) the call made
  int64_t undoGrowth = 0;      // bytes undo holds more after the call
  bool changedFormat = false;  // the image was replaced by the converted one
};

// Runs `member` on the huge frame in a child process and reports its memory.
// With `afterRotation`, the call follows a RotateByAngle 10 (it is then the
// later rotation of a sequence).
CallMemory Measure(const std::vector<uint8_t>& bmp, const char* member, PixelFormat expected, bool producesDisplay,
                   std::vector<Variant> args, bool afterRotation) {
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    CallMemory m;
    auto ctrl = LoadedControl(LoadBitmapFromMemory(bmp.data(), bmp.size()), 640, 480);
    if (afterRotation) Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
    const int64_t undoBefore = int64_t(ctrl->History().HeldBytes());
    malloc_trim(0);
    const int64_t before = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    Call(*ctrl, member, std::move(args));
    m.peakAbove = (StatusKb("VmHWM:") - before) * 1024;
    const Bitmap& image = *ctrl->Image();
    m.changedFormat = image.GetPixelFormat() == expected;
    m.produced = producesDisplay ? int64_t(ctrl->View().DisplayWidth()) * ctrl->View().DisplayHeight() * 4
                                 : int64_t(image.Stride()) * image.GetHeight();
    m.undoGrowth = int64_t(ctrl->History().HeldBytes()) - undoBefore;
    (void)!write(pipefd[1], &m, sizeof m);
    _exit(0);
  }
  close(pipefd[1]);
  CallMemory m;
  EXPECT_EQ(read(pipefd[0], &m, sizeof m), ssize_t(sizeof m)) << member;
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return m;
}

TEST(HugeFrames, CallsStayWithinTwiceTheirPixelsPlusUndo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime's shadow memory is part of the resident set";
#endif
  // 8000 x 8000: a 64 MB image, 256 MB at 32 bits. (The 32000 x 32000 file
  // of the same 1,080 bytes behaves alike at 16 times the figures.)
  const std::vector<uint8_t> bmp = HugeRle8Bmp(8000);
  ASSERT_EQ(bmp.size(), 1080u);
  constexpr int64_t kSlack = int64_t{16} << 20;
  // ZoomToFit produces the display; the scaler reads the image in bands of
  // at most 128 MB instead of one 32-bit copy of all of it.
  constexpr int64_t kScalerBand = int64_t{128} << 20;
  // A conversion's one whole allocation is the converted bitmap (before, a
  // raster copy, its widened raster and the bitmap made from it coexisted:
  // 2.75 times the new pixels).
  // Geometry makes one new store of the result (the replaced one is freed
  // or kept by undo). A rotation by an angle draws straight into its canvas
  // (before, through a 32-bit copy of the canvas, a 32-bit copy of the
  // source and a canvas-sized mask: 795 MB here for a 341 MB canvas).
  const Variant l = Variant::Long(1);
  const struct {
    const char* member;
    std::vector<Variant> args;
    PixelFormat result;  // the format the image has afterwards
    bool producesDisplay;
    double perProduced;
    int64_t working;
    bool afterRotation = false;
  } cases[] = {
      {"ConvertImageTo32Bit", {}, PixelFormat32bppARGB, false, 1.25, 0},
      {"ConvertImageTo24Bit", {}, PixelFormat24bppRGB, false, 1.25, 0},
      {"Invert", {}, PixelFormat24bppRGB, false, 2, 0},
      {"ZoomToFit", {}, PixelFormat8bppIndexed, true, 2, kScalerBand},
      {"Rotate90", {}, PixelFormat8bppIndexed, false, 2, 0},
      {"Rotate180", {}, PixelFormat8bppIndexed, false, 2, 0},
      {"Rotate270", {}, PixelFormat8bppIndexed, false, 2, 0},
      {"Flip", {Variant::Bool(true)}, PixelFormat8bppIndexed, false, 2, 0},
      {"Crop", {l, l, Variant::Long(7998), Variant::Long(7998)}, PixelFormat8bppIndexed, false, 2, 0},
      {"RotateByAngle", {Variant::Long(30)}, PixelFormat24bppRGB, false, 1.25, 0},
      // The later rotation of a sequence installs its canvas without the
      // raster's two more copies of it.
      {"RotateByAngle", {Variant::Long(20)}, PixelFormat24bppRGB, false, 1.25, 0, true},
      {"NewImage",
       {Variant::Short(8000), Variant::Short(8000), Variant::Short(96), Variant::Long(0xFFFFFF)},
       PixelFormat24bppRGB,
       false,
       2,
       0},
  };
  for (const auto& c : cases) {
    const CallMemory m = Measure(bmp, c.member, c.result, c.producesDisplay, c.args, c.afterRotation);
    ASSERT_GE(m.peakAbove, 0) << c.member;
    EXPECT_TRUE(m.changedFormat) << c.member;
    EXPECT_LE(m.peakAbove, int64_t(c.perProduced * double(m.produced)) + m.undoGrowth + c.working + kSlack)
        << c.member << ": " << (m.peakAbove >> 20) << " MB above the start for " << (m.produced >> 20)
        << " MB produced and " << (m.undoGrowth >> 20) << " MB more held by undo";
  }
}

}  // namespace
}  // namespace vellumark
