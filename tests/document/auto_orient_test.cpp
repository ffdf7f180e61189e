// AutoOrient: a loaded image whose EXIF Orientation is 2..8 is turned and
// flipped upright and its Orientation becomes 1; off (the default) it
// loads as stored. Every orientation is built here from its definition
// (where row 0 and column 0 of the stored image lie in the scene), and the
// photographed orientation series is checked where the full sample
// collection is present.
#include <gtest/gtest.h>

#include <functional>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "support/editing.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

constexpr int W = 5, H = 3;  // the upright scene
constexpr uint32_t kOrientation = 0x0112;

ARGB Scene(int x, int y) { return MakeARGB(255, static_cast<uint8_t>(40 * x), static_cast<uint8_t>(80 * y), 7); }

// Stored pixel (sx, sy) -> upright position, per orientation; the stored
// image is W x H for 1..4 and H x W for 5..8.
struct Layout {
  int orientation;
  std::function<std::pair<int, int>(int sx, int sy)> upright;
};
const Layout kLayouts[] = {
    {1,
     [](int sx, int sy) {
       return std::pair{sx, sy};
     }},
    {2,
     [](int sx, int sy) {
       return std::pair{W - 1 - sx, sy};
     }},  // row 0 top, column 0 right
    {3,
     [](int sx, int sy) {
       return std::pair{W - 1 - sx, H - 1 - sy};
     }},  // row 0 bottom, column 0 right
    {4,
     [](int sx, int sy) {
       return std::pair{sx, H - 1 - sy};
     }},  // row 0 bottom, column 0 left
    {5,
     [](int sx, int sy) {
       return std::pair{sy, sx};
     }},  // row 0 left, column 0 top
    {6,
     [](int sx, int sy) {
       return std::pair{W - 1 - sy, sx};
     }},  // row 0 right, column 0 top
    {7,
     [](int sx, int sy) {
       return std::pair{W - 1 - sy, H - 1 - sx};
     }},  // row 0 right, column 0 bottom
    {8,
     [](int sx, int sy) {
       return std::pair{sy, H - 1 - sx};
     }},  // row 0 left, column 0 bottom
};

std::unique_ptr<Bitmap> Stored(const Layout& l) {
  const bool turned = l.orientation >= 5;
  auto b = Bitmap::Create(turned ? H : W, turned ? W : H, PixelFormat32bppARGB);
  for (int sy = 0; sy < b->GetHeight(); ++sy)
    for (int sx = 0; sx < b->GetWidth(); ++sx) {
      const auto [x, y] = l.upright(sx, sy);
      const ARGB c = Scene(x, y);
      std::memcpy(b->Row(sy) + 4 * sx, &c, 4);
    }
  b->SetPropertyItem(codecs::ShortItem(kOrientation, {static_cast<uint16_t>(l.orientation)}));
  return b;
}

int OrientationOf(const Bitmap& b) {
  const PropertyItem* item = b.GetPropertyItem(kOrientation);
  return item && item->Value.size() >= 2 ? item->Value[0] | item->Value[1] << 8 : -1;
}

TEST(AutoOrient, EveryOrientationLoadsUprightWhenOnAndAsStoredWhenOff) {
  ScratchDir dir;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE("orientation " + std::to_string(l.orientation));
    const auto stored = Stored(l);
    const std::string path = dir / ("o" + std::to_string(l.orientation) + ".png");  // PNG keeps EXIF in eXIf
    ASSERT_EQ(SaveImageToFile(*stored, path, FindEncoderClsid("image/png"), nullptr), Ok);

    auto ctrl = MakeControl(64, 64);
    EXPECT_FALSE(ctrl->GetAutoOrient());
    ctrl->LoadImage(path);
    EXPECT_EQ(AllPixels(*ctrl->Image()), AllPixels(*stored));
    EXPECT_EQ(OrientationOf(*ctrl->Image()), l.orientation);

    ctrl->SetAutoOrient(true);
    ctrl->LoadImage(path);
    ASSERT_EQ(ctrl->GetWidth(), W);
    ASSERT_EQ(ctrl->GetHeight(), H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) EXPECT_EQ(ColourAt(*ctrl->Image(), x, y), Scene(x, y)) << x << "," << y;
    EXPECT_EQ(OrientationOf(*ctrl->Image()), 1);
  }
}

// AVIF turns and mirrors with its own properties ('irot', 'imir'), which
// the decoder reports as the Orientation they amount to; heif-convert
// (run as a program) shows such files turned.
TEST(AutoOrient, AvifRotationAndMirrorPropertiesTurnLikeHeifConvert) {
  const std::string png = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/photos/checks.png";
  ScratchDir dir;
  const std::vector<std::vector<std::string>> transforms = {{"--irot", "1"},
                                                            {"--irot", "2"},
                                                            {"--irot", "3"},
                                                            {"--imir", "0"},
                                                            {"--imir", "1"},
                                                            {"--irot", "1", "--imir", "0"},
                                                            {"--irot", "3", "--imir", "1"}};
  for (const auto& t : transforms) {
    std::string what;
    for (const auto& w : t) what += w + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> encode = {"avifenc", "-s", "9", "-l"};
    encode.insert(encode.end(), t.begin(), t.end());
    encode.insert(encode.end(), {png, dir / "t.avif"});
    ASSERT_EQ(RunProgram(encode).status, 0);
    ASSERT_EQ(RunProgram({"heif-convert", dir / "t.avif", dir / "t.png"}).status, 0);
    auto ctrl = MakeControl(64, 64);
    ctrl->SetAutoOrient(true);
    ctrl->LoadImage(dir / "t.avif");
    const auto reference = LoadBitmapFromFile(dir / "t.png");
    ASSERT_EQ(ctrl->GetWidth(), reference->GetWidth());
    ASSERT_EQ(ctrl->GetHeight(), reference->GetHeight());
    EXPECT_EQ(AllPixels(*ctrl->Image()), AllPixels(*reference));
  }
}

TEST(AutoOrient, UnknownValuesAndMissingItemsLeaveTheImage) {
  ScratchDir dir;
  for (int value : {0, 9, -1}) {
    auto b = Stored(kLayouts[0]);
    if (value < 0)
      b->RemovePropertyItem(kOrientation);
    else
      b->SetPropertyItem(codecs::ShortItem(kOrientation, {static_cast<uint16_t>(value)}));
    const std::string path = dir / "u.png";
    ASSERT_EQ(SaveImageToFile(*b, path, FindEncoderClsid("image/png"), nullptr), Ok);
    auto ctrl = MakeControl(64, 64);
    ctrl->SetAutoOrient(true);
    ctrl->LoadImage(path);
    EXPECT_EQ(AllPixels(*ctrl->Image()), AllPixels(*b)) << value;
    EXPECT_EQ(OrientationOf(*ctrl->Image()), value) << value;
  }
}

// Mean of each cell of a 6 x 6 grid, as grey levels.
std::vector<double> Coarse(const Bitmap& b) {
  std::vector<double> cells(36, 0.0);
  std::vector<int> counts(36, 0);
  for (int y = 0; y < b.GetHeight(); y += 3) {
    const std::vector<ARGB> row = RowPixels(b, y);
    for (int x = 0; x < b.GetWidth(); x += 3) {
      const ARGB c = row[x];
      const int cell = (y * 6 / b.GetHeight()) * 6 + x * 6 / b.GetWidth();
      cells[cell] += ((c >> 16) & 0xFF) * 0.3 + ((c >> 8) & 0xFF) * 0.59 + (c & 0xFF) * 0.11;
      ++counts[cell];
    }
  }
  for (int i = 0; i < 36; ++i) cells[i] /= std::max(counts[i], 1);
  return cells;
}

TEST(AutoOrient, PhotographedSeriesLooksLikeItsUprightShot) {
  for (const char* subject : {"landscape", "portrait"}) {
    const std::string upright = SharedTestDataPath(std::string("exif/exif-samples-orientation/") + subject + "_1.jpg");
    if (upright.empty())
      GTEST_SKIP() << "the orientation series is in the full sample collection named by VELLUMARK_SHARED_TESTDATA";
    auto reference = MakeControl(64, 64);
    reference->LoadImage(upright);
    const auto want = Coarse(*reference->Image());
    for (int n : {3, 5, 6, 8}) {
      SCOPED_TRACE(std::string(subject) + " " + std::to_string(n));
      auto ctrl = MakeControl(64, 64);
      ctrl->SetAutoOrient(true);
      ctrl->LoadImage(SharedTestDataPath(std::string("exif/exif-samples-orientation/") + subject + "_" +
                                         std::to_string(n) + ".jpg"));
      ASSERT_EQ(ctrl->GetWidth(), reference->GetWidth());
      ASSERT_EQ(ctrl->GetHeight(), reference->GetHeight());
      // The photos differ a little (each was encoded on its own), so the
      // upright turn must match better than every other turn would.
      auto distance = [&](const Bitmap& b) {
        const auto got = Coarse(b);
        double worst = 0;
        for (int i = 0; i < 36; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        return worst;
      };
      const Bitmap& shown = *ctrl->Image();
      const double ours = distance(shown);
      for (int t = 1; t < 8; ++t) {
        auto other = Bitmap::FromScanLines(shown.GetWidth(), shown.GetHeight(), shown.Stride(), shown.GetPixelFormat(),
                                           shown.Row(0));
        ASSERT_EQ(other->RotateFlip(static_cast<RotateFlipType>(t)), Ok);
        if (other->GetWidth() == shown.GetWidth()) {
          EXPECT_LT(ours * 2, distance(*other)) << "turn " << t;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellumark
