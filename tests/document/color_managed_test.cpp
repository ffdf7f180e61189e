// ColorManaged: an image with an embedded RGB profile loads converted to
// sRGB as Little CMS's own converters (jpgicc, tificc, run as programs)
// convert the file, within one level; off (the default) the pixels and the
// profile stay as stored, and saving writes the profile back.
#include <gtest/gtest.h>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "support/editing.h"
#include "support/icc_profiles.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

const std::string kPhotos = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/photos/";
constexpr uint32_t kIcc = 0x8773;

// The opaque sample photo as 24-bit RGB carrying `profile`, or for a grey
// profile as 8-bit grey levels (an indexed image with a grey palette).
std::unique_ptr<Bitmap> Tagged(const std::vector<uint8_t>& profile, bool grey = false) {
  const auto png = LoadBitmapFromFile(kPhotos + "checks.png");
  int32_t stride = 0;
  const auto rgb = codecs::ReadPixelsAs(*png, PixelFormat24bppRGB, stride);
  auto b = Bitmap::FromScanLines(png->GetWidth(), png->GetHeight(), stride, PixelFormat24bppRGB, rgb.data());
  if (grey) {
    auto g = Bitmap::Create(png->GetWidth(), png->GetHeight(), PixelFormat8bppIndexed);
    ColorPalette ramp;
    for (int i = 0; i < 256; ++i) ramp.Entries.push_back(MakeARGB(255, i, i, i));
    ramp.Flags = PaletteFlagsGrayScale;
    g->SetPalette(ramp);
    for (int y = 0; y < g->GetHeight(); ++y)
      for (int x = 0; x < g->GetWidth(); ++x) g->Row(y)[x] = b->Row(y)[3 * x + 1];
    b = std::move(g);
  }
  b->SetPropertyItem(codecs::ByteItem(kIcc, profile));
  return b;
}

int MaxDifference(const Bitmap& a, const Bitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 256;
  int worst = 0;
  const auto pa = AllPixels(a), pb = AllPixels(b);
  for (size_t i = 0; i < pa.size(); ++i)
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int(pa[i] >> shift & 0xFF) - int(pb[i] >> shift & 0xFF)));
  return worst;
}

std::vector<uint8_t> IccOf(const Bitmap& b) {
  const PropertyItem* item = b.GetPropertyItem(kIcc);
  if (!item) return {};
  return item->Value;
}

struct Case {
  const char* what;
  const IccRgbSpace* space;
  const char* mime;
  const char* extension;
  const char* tool;
};

TEST(ColorManaged, ConvertsLikeLittleCmsToolsAndKeepsRawPixelsWhenOff) {
  const Case cases[] = {
      {"Display P3 JPEG", &kDisplayP3, "image/jpeg", ".jpg", "jpgicc"},
      {"Adobe RGB TIFF", &kAdobeRgb, "image/tiff", ".tif", "tificc"},
      {"grey JPEG, gamma 1.8", &kGreyGamma18, "image/jpeg", ".jpg", "jpgicc"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> profile = BuildIccProfile(*c.space);
    const std::string file = dir / (std::string("tagged") + c.extension);
    const EncoderParameter best{EncoderQuality, 100};
    ASSERT_EQ(SaveImageToFile(*Tagged(profile, c.space->grey), file, FindEncoderClsid(c.mime), &best), Ok);

    // Off: as stored, the profile kept.
    auto raw = MakeControl(64, 64);
    EXPECT_FALSE(raw->GetColorManaged());
    raw->LoadImage(file);
    ASSERT_TRUE(raw->Image()->IsValid());
    EXPECT_EQ(AllPixels(*raw->Image()), AllPixels(*LoadBitmapFromFile(file)));
    EXPECT_EQ(IccOf(*raw->Image()), profile);

    // On: converted as the tool converts the same file (jpgicc writes its
    // result at quality 100; the re-encoding stays within the level too).
    auto managed = MakeControl(64, 64);
    managed->SetColorManaged(true);
    managed->LoadImage(file);
    const std::string converted = dir / (std::string("converted") + c.extension);
    std::vector<std::string> args = {c.tool};
    if (std::string(c.tool) == "jpgicc") args.push_back("-q100");
    args.insert(args.end(), {file, converted});
    const Output tool = RunProgram(args);
    ASSERT_EQ(tool.status, 0) << tool.err;
    const auto reference = LoadBitmapFromFile(converted);
    ASSERT_TRUE(reference->IsValid());
    EXPECT_LE(MaxDifference(*managed->Image(), *reference), 1);
    EXPECT_GT(MaxDifference(*managed->Image(), *raw->Image()), 5) << "the profile changed nothing";

    // The converted image carries an sRGB profile, which saving writes back.
    const std::vector<uint8_t> srgb = IccOf(*managed->Image());
    EXPECT_FALSE(srgb.empty());
    EXPECT_NE(srgb, profile);
    const std::string saved = dir / (std::string("saved") + c.extension);
    ASSERT_EQ(SaveImageToFile(*managed->Image(), saved, FindEncoderClsid(c.mime), &best), Ok);
    EXPECT_EQ(IccOf(*LoadBitmapFromFile(saved)), srgb);
  }
}

TEST(ColorManaged, ImagesWithoutAProfileOrWithAnUnreadableOneLoadAsStored) {
  ScratchDir dir;
  for (const std::vector<uint8_t>& profile : {std::vector<uint8_t>{}, std::vector<uint8_t>(200, 0x41)}) {
    auto image = Tagged(profile);
    if (profile.empty()) image->RemovePropertyItem(kIcc);
    const std::string file = dir / "plain.png";
    ASSERT_EQ(SaveImageToFile(*image, file, FindEncoderClsid("image/png"), nullptr), Ok);
    auto ctrl = MakeControl(64, 64);
    ctrl->SetColorManaged(true);
    ctrl->LoadImage(file);
    EXPECT_EQ(AllPixels(*ctrl->Image()), AllPixels(*image));
  }
}

}  // namespace
}  // namespace vellumark
