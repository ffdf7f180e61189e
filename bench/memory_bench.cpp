// Peak memory, one line per case: loading a 24-megapixel file of each
// format, refusing a hostile header of each format, and one effect of each
// family (and the adjustments, conversions and geometry) on a 24-megapixel
// photo, as a multiple of the image's own bytes. Each case runs in a child
// process of its own, so that one case's peak is not another's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/vellumark_ctrl.h"
#include "platform/codecs/codec_registry.h"

using namespace vellumark;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels
constexpr double kMiB = 1024.0 * 1024.0;

double ResidentMiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / kMiB;
}

// Runs `body` in a child; prints its peak resident memory above what the
// child started with, and `what` the case measures against.
void Measure(const std::string& name, double imageMiB, const std::function<void()>& body) {
  std::fflush(stdout);
  int pipefd[2];
  if (pipe(pipefd) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    // Pages the parent's released images left for copies would otherwise
    // serve the case for free.
    PixelStore::ReleaseSparePages();
    const double start = ResidentMiB();
    body();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = usage.ru_maxrss / 1024.0 - start;
    (void)!write(pipefd[1], &peak, sizeof peak);
    _exit(0);
  }
  close(pipefd[1]);
  double peak = -1;
  (void)!read(pipefd[0], &peak, sizeof peak);
  close(pipefd[0]);
  waitpid(child, nullptr, 0);
  if (imageMiB > 0)
    std::printf("%-34s peak %8.1f MiB   %5.2f x the image (%.1f MiB)\n", name.c_str(), peak, peak / imageMiB, imageMiB);
  else
    std::printf("%-34s peak %8.1f MiB\n", name.c_str(), peak);
}

std::unique_ptr<Bitmap> Photo() {
  auto b = Bitmap::Create(kWidth, kHeight, PixelFormat24bppRGB);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = b->Row(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const double v = 128 + 60 * std::sin(x * 0.0021) * std::cos(y * 0.0017) + 30 * std::sin((x + y) * 0.013);
      p[0] = uint8_t(v), p[1] = uint8_t(255 - v), p[2] = uint8_t((x ^ y) & 0xFF);
    }
  }
  return b;
}

// Files of this run, named by the benchmark's own process (set before any child).
const std::string kScratchPrefix = "/tmp/vellumark-memory-bench-" + std::to_string(getpid()) + "-";
std::string Scratch(const std::string& name) { return kScratchPrefix + name; }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x, bool big = false) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * (big ? 3 - i : i)));
}

// Headers that declare far more than the file holds.
std::vector<uint8_t> HostileHeader(const std::string& format) {
  if (format == "bmp") {
    std::vector<uint8_t> v(54, 0);
    v[0] = 'B', v[1] = 'M', v[14] = 40, v[26] = 1, v[28] = 24;
    Put32(v, 10, 54), Put32(v, 18, 40000), Put32(v, 22, 40000);
    return v;
  }
  if (format == "gif")
    return {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0,    0,    0, 255, 255,
            255, ',', 0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    2, 2, 0x44, 0x01, 0, ';'};
  if (format == "png") {  // palette image 2^31 - 1 wide, then a chunk claiming 1.8 GB
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    v.resize(29, 0);
    Put32(v, 16, 0x7FFFFFFF, true), Put32(v, 20, 1, true);
    v[24] = 8, v[25] = 3;
    v.insert(v.end(), {0x6B, 0, 0, 0, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0});
    return v;
  }
  if (format == "tiff") {  // 4,000 tags that each declare the whole 950 KB file
    std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xA0, 0x0F};
    for (uint32_t i = 0; i < 4000; ++i) {
      const uint8_t e[12] = {uint8_t(40000 + i), uint8_t((40000 + i) >> 8), 1, 0, 0x30, 0x7F, 0x0E, 0, 0, 0, 0, 0};
      v.insert(v.end(), e, e + 12);
    }
    v.resize(950000, 0);
    return v;
  }
  // jpeg: a frame of 65000 x 65000
  return {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFD, 0xE8, 0xFD, 0xE8, 1, 1, 0x11, 0, 0xFF, 0xD9};
}

Variant Invoke(CVellumarkCtrl& ctrl, const char* name, std::vector<Variant> args) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  Variant result;
  t.Invoke(&ctrl, t.GetIDOfName(name), DISPATCH_METHOD, args, &result);
  return result;
}

struct EffectCase {
  const char* family;
  const char* member;
  std::vector<Variant> args;
};

}  // namespace

int main() {
  const double imageMiB = kWidth * 3.0 * kHeight / kMiB;
  const struct {
    const char* format;
    const char* mime;
  } formats[] = {
      {"bmp", "image/bmp"}, {"gif", "image/gif"}, {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"tiff", "image/tiff"}};

  for (const auto& f : formats) {
    Measure(std::string("write 24 MP ") + f.format, 0, [&] {
      FileBytes bytes;
      EncodeImage(*Photo(), FindEncoderClsid(f.mime), nullptr, bytes);
      WriteFile(Scratch(f.format), bytes);
    });
  }
  std::printf("\n");
  for (const auto& f : formats) {
    // The decoded image of a GIF is 8-bit: compare with its own bytes.
    const double own = std::string(f.format) == "gif" ? imageMiB / 3 : imageMiB;
    Measure(std::string("load 24 MP ") + f.format, own, [&] { LoadBitmapFromFile(Scratch(f.format)); });
  }
  std::printf("\n");
  for (const auto& f : formats) {
    WriteFile(Scratch(std::string("hostile-") + f.format), HostileHeader(f.format));
    Measure(std::string("refuse hostile ") + f.format, 0,
            [&] { LoadBitmapFromFile(Scratch(std::string("hostile-") + f.format)); });
  }
  std::printf("\n");

  using V = Variant;
  const EffectCase effects[] = {
      {"tone", "Posterize", {V::Short(4)}},
      {"colour", "HueSaturation", {V::Short(30), V::Short(20)}},
      {"blur", "BlurGauss", {V::Short(8), V::Short(8)}},
      {"blur (box, window 501)", "BlurBox", {V::Short(501), V::Bool(true)}},
      {"neighbourhood", "MedianFilter", {V::Short(5)}},
      {"distortion", "Wave", {V::Short(40), V::Short(10)}},
      {"tiles", "Mosaic", {V::Short(16)}},
      {"overlay", "Video", {V::Short(1)}},
      {"colour matrix", "SetContrast", {V::Double(1.3)}},
      {"pixel format", "ConvertImageTo32Bit", {}},
      {"geometry", "RotateByAngle", {V::Long(30)}},
  };
  for (const EffectCase& e : effects) {
    // The loaded image and its first undo copy are in place before the
    // measurement starts; the peak is what the call adds.
    CVellumarkCtrl ctrl;
    ctrl.CreateControlWindow(640, 480);
    Invoke(ctrl, "LoadImage", {V::String(Scratch("bmp"))});
    if (Invoke(ctrl, "GetWidth", {}).AsLong() != kWidth) return 1;
    Measure(std::string(e.family) + " (" + e.member + ")", imageMiB, [&] { Invoke(ctrl, e.member, e.args); });
  }
  for (const auto& f : formats) {
    std::remove(Scratch(f.format).c_str());
    std::remove(Scratch(std::string("hostile-") + f.format).c_str());
  }
  return 0;
}
