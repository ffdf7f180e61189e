// GIF decoding: files giflib refuses but other readers take (LZW minimum
// code sizes above 8, code tables that fill up without a clear code), and
// animation frames composited by the disposal rules. The files are written
// here by a literal-only LZW encoder (every code one pixel), which still
// makes the decoder grow its table and code width as usual.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "platform/codecs/gif_stream.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

std::vector<uint8_t> LiteralLzw(const std::vector<uint8_t>& pixels, int minimum) {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0, width = minimum + 1, next = (1 << minimum) + 2;
  auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) bytes.push_back(uint8_t(acc));
  };
  put(1 << minimum);  // clear
  for (size_t i = 0; i < pixels.size(); ++i) {
    put(pixels[i]);
    if (i > 0 && next < 4096 && ++next == (1 << width) && width < 12) ++width;  // the decoder's table after this code
  }
  put((1 << minimum) + 1);  // end
  if (bits > 0) bytes.push_back(uint8_t(acc));
  return bytes;
}

std::vector<uint8_t> Gif(int w, int h, const std::vector<uint8_t>& pixels, int minimum) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  codecs::PutLe16(f, w);
  codecs::PutLe16(f, h);
  f.insert(f.end(), {0xF1, 0, 0});  // global table of 4 colours
  f.insert(f.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  f.push_back(0x2C);
  for (int v : {0, 0, w, h}) codecs::PutLe16(f, v);
  f.push_back(0);
  f.push_back(static_cast<uint8_t>(minimum));
  const auto data = LiteralLzw(pixels, minimum);
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    f.push_back(static_cast<uint8_t>(n));
    f.insert(f.end(), data.begin() + i, data.begin() + i + n);
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

// giflib's encoder as the reference: its long strings (flat runs), strings
// that repeat their own first index, tables filled and cleared many times,
// and every code size come back as written.
TEST(GifLzw, DecodesWhatGiflibsEncoderWrote) {
  const struct {
    int w, h, colours;
    bool noise;
  } cases[] = {{1, 1, 2, false},    {7, 3, 16, true},      {257, 131, 256, true},
               {640, 50, 4, false}, {333, 77, 256, false}, {1, 9000, 2, true}};
  for (const auto& k : cases) {
    auto image = Bitmap::Create(k.w, k.h, PixelFormat8bppIndexed);
    ColorPalette palette;
    for (int i = 0; i < k.colours; ++i) palette.Entries.push_back(MakeARGB(255, uint8_t(i), uint8_t(i * 3), 7));
    image->SetPalette(palette);
    uint32_t seed = 12345;
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int v = k.noise ? int(seed >> 16) : (x / 37 + y / 5);
        image->Row(y)[x] = static_cast<uint8_t>(v % k.colours);
      }
    FileBytes gif;
    ASSERT_EQ(EncodeImage(*image, FindEncoderClsid("image/gif"), nullptr, gif), Ok);
    // Our reader itself (a failure of it would hand the data to giflib).
    codecs::GifStream stream;
    ASSERT_TRUE(codecs::ReadGifStream(gif, stream));
    std::vector<uint8_t> indices;
    ASSERT_EQ(codecs::DecodeGifImageData(gif, stream.images[0], indices, true), codecs::GifDataResult::Ok);
    for (int y = 0; y < k.h; ++y)
      ASSERT_EQ(std::memcmp(indices.data() + static_cast<size_t>(y) * k.w, image->Row(y), static_cast<size_t>(k.w)), 0)
          << k.w << 'x' << k.h << " row " << y;
    const auto back = LoadBitmapFromMemory(gif.data(), gif.size());
    ASSERT_TRUE(back->IsValid()) << k.w << 'x' << k.h;
    ASSERT_EQ(back->GetPixelFormat(), PixelFormat8bppIndexed);
    for (int y = 0; y < k.h; ++y)
      ASSERT_EQ(std::memcmp(back->Row(y), image->Row(y), static_cast<size_t>(k.w)), 0)
          << k.w << 'x' << k.h << " row " << y;
  }
}

TEST(GifLzw, DecodesWhatGiflibRefuses) {
  struct Case {
    const char* what;
    int w, h, minimum;
  } cases[] = {
      {"minimum code size 9", 3, 2, 9},
      {"minimum code size 11", 2, 2, 11},
      {"table full without a clear code", 100, 60, 2},  // 6000 codes: the table fills at 4096
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 5) % 4);
    const auto file = Gif(c.w, c.h, pixels, c.minimum);
    const auto b = LoadBitmapFromMemory(file.data(), file.size());
    ASSERT_TRUE(b->IsValid()) << "status " << b->GetLastStatus();
    ASSERT_EQ(b->GetPixelFormat(), PixelFormat8bppIndexed);
    ASSERT_EQ(b->GetWidth(), c.w);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(b->Row(y)[x], pixels[static_cast<size_t>(y) * c.w + x]) << x << "," << y;
    ColorPalette p;
    b->GetPalette(p);
    EXPECT_EQ(p.Entries.at(1), MakeARGB(255, 255, 0, 0));
  }
}

TEST(GifLzw, DataEndingEarlyIsStillRefused) {
  std::vector<uint8_t> pixels(6, 1);
  auto file = Gif(3, 2, pixels, 9);
  file.resize(file.size() - 6);  // cut into the codes
  file.push_back(0);
  file.push_back(0x3B);
  EXPECT_FALSE(LoadBitmapFromMemory(file.data(), file.size())->IsValid());
}

// An animation on a 4 x 1 screen, one image per frame: {left, width,
// indices, disposal, transparent index}. Colours: 0 red, 1 green, 2 blue, 3 spare.
struct AnimFrame {
  int left, width;
  std::vector<uint8_t> indices;
  int disposal, transparent;
};

std::vector<uint8_t> Animation(const std::vector<AnimFrame>& frames) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  codecs::PutLe16(f, 4);
  codecs::PutLe16(f, 1);
  f.insert(f.end(), {0xF1, 3, 0});  // 4 global colours, background index 3
  f.insert(f.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});
  for (const AnimFrame& a : frames) {
    f.insert(f.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(a.disposal << 2 | (a.transparent >= 0 ? 1 : 0)), 10, 0,
                       static_cast<uint8_t>(std::max(a.transparent, 0)), 0});
    f.push_back(0x2C);
    for (int v : {a.left, 0, a.width, 1}) codecs::PutLe16(f, v);
    f.push_back(0);
    f.push_back(2);
    const auto data = LiteralLzw(a.indices, 2);
    f.push_back(static_cast<uint8_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

TEST(GifFrames, LaterFramesAreCompositedByTheDisposalRules) {
  const std::vector<uint8_t> file = Animation({
      {0, 4, {0, 0, 0, 0}, 1, -1},  // red everywhere, kept
      {1, 2, {1, 3}, 2, 3},         // green over pixel 1 (pixel 2 transparent), then cleared
      {3, 1, {2}, 3, -1},           // blue at pixel 3, then the canvas as before it
      {0, 1, {1}, 0, -1},           // green at pixel 0
  });
  constexpr ARGB R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0;
  const std::vector<std::vector<ARGB>> expected = {{R, R, R, R}, {R, G, R, R}, {R, T, T, B}, {G, T, T, R}};
  const auto b = LoadBitmapFromMemory(file.data(), file.size());
  ASSERT_TRUE(b->IsValid());
  ASSERT_EQ(b->GetFrameCount(FrameDimensionTime), 4u);
  // In order, backwards and skipping about: each frame looks the same.
  for (uint32_t index : {0u, 1u, 2u, 3u, 2u, 1u, 3u, 0u}) {
    SCOPED_TRACE("frame " + std::to_string(index));
    ASSERT_EQ(b->SelectActiveFrame(FrameDimensionTime, index), Ok);
    int32_t stride = 0;
    const auto px = codecs::ReadPixelsAs(*b, PixelFormat32bppARGB, stride);
    ASSERT_EQ(b->GetWidth(), 4);
    std::vector<ARGB> row(4);
    std::memcpy(row.data(), px.data(), 16);
    for (ARGB& c : row)
      if ((c >> 24) == 0) c = 0;  // transparent: colour does not matter
    EXPECT_EQ(row, expected[index]);
  }
}

// The GIF suite's expected frames (raw RGBA files named in its .conf
// descriptions), where the full sample collection is present.
TEST(GifFrames, SuiteAnimationsMatchTheirExpectedFrames) {
  const std::string dir = SharedTestDataPath("gif/pygif");
  if (dir.empty()) GTEST_SKIP() << "the GIF suite is in the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  // dispose-restore-background: the suite wants the pixels no image covers,
  // and those restored to the background, transparent; here they take the
  // background colour unless the image has a transparent entry, as still
  // GIFs show them and as Pillow composites. The
  // others: the suite draws images without a control extension together
  // with the next image as one frame; here every image is a frame, as
  // Pillow counts them.
  const std::set<std::string> kExceptions = {"dispose-restore-background", "animation-multi-image",
                                             "dispose-restore-previous"};
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".conf") continue;
    std::ifstream in(e.path());
    std::map<std::string, std::string> values;  // "section.key" -> value
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 2 && line[0] == '[') section = line.substr(1, line.find(']') - 1);
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) values[section + "." + line.substr(0, eq)] = line.substr(eq + 3);
    }
    std::vector<std::string> frames;
    std::stringstream list(values["config.frames"]);
    for (std::string f; std::getline(list, f, ',');) frames.push_back(f);
    if (frames.size() < 2 || values["config.force-animation"] == "yes") continue;
    const std::string name = e.path().stem().string();
    const auto b = LoadBitmapFromFile(dir + "/" + values["config.input"]);
    std::string problem;
    if (!b->IsValid() || b->GetFrameCount(FrameDimensionTime) != frames.size()) {
      problem = "frame count " + std::to_string(b->IsValid() ? b->GetFrameCount(FrameDimensionTime) : 0) + " of " +
                std::to_string(frames.size());
    } else {
      for (size_t i = 0; i < frames.size() && problem.empty(); ++i) {
        std::ifstream raw(dir + "/" + values[frames[i] + ".pixels"], std::ios::binary);
        const std::vector<uint8_t> want{std::istreambuf_iterator<char>(raw), {}};
        b->SelectActiveFrame(FrameDimensionTime, static_cast<uint32_t>(i));
        int32_t stride = 0;
        const auto px = codecs::ReadPixelsAs(*b, PixelFormat32bppARGB, stride);
        if (want.size() != static_cast<size_t>(b->GetWidth()) * b->GetHeight() * 4) {
          problem = "frame " + std::to_string(i) + " size";
          break;
        }
        for (int y = 0; y < b->GetHeight() && problem.empty(); ++y)
          for (int x = 0; x < b->GetWidth(); ++x) {
            const uint8_t* o = px.data() + static_cast<size_t>(y) * stride + 4 * x;
            const uint8_t* w = want.data() + (static_cast<size_t>(y) * b->GetWidth() + x) * 4;
            const bool same = o[3] == w[3] && (o[3] == 0 || (o[2] == w[0] && o[1] == w[1] && o[0] == w[2]));
            if (!same) {
              problem = "frame " + std::to_string(i) + " differs at " + std::to_string(x) + "," + std::to_string(y);
              break;
            }
          }
      }
    }
    if (kExceptions.count(name))
      EXPECT_FALSE(problem.empty()) << name << " now matches";
    else
      EXPECT_TRUE(problem.empty()) << name << ": " << problem;
  }
}

}  // namespace
}  // namespace vellumark
