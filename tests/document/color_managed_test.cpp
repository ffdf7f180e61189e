// ColorManaged: an image with an embedded RGB, grey or CMYK profile loads
// converted to sRGB as Little CMS's own converters (jpgicc, tificc, run as programs)
// convert the file, within one level; off (the default) the pixels and the
// profile stay as stored, and saving writes the profile back.
#include <gtest/gtest.h>

#include <cstdio>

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

// What Little CMS's converter `tool` (jpgicc or tificc) makes of `file`,
// written to `converted` (jpgicc at quality 100, so that its re-encoding
// stays within a level); null when the tool fails.
std::unique_ptr<Bitmap> ConvertedByTool(const std::string& tool, const std::string& file,
                                        const std::string& converted) {
  std::vector<std::string> args = {tool};
  if (tool == "jpgicc") args.push_back("-q100");
  args.insert(args.end(), {file, converted});
  const Output run = RunProgram(args);
  EXPECT_EQ(run.status, 0) << run.err;
  if (run.status != 0) return nullptr;
  auto bitmap = LoadBitmapFromFile(converted);
  return bitmap && bitmap->IsValid() ? std::move(bitmap) : nullptr;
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

    // On: converted as the tool converts the same file.
    auto managed = MakeControl(64, 64);
    managed->SetColorManaged(true);
    managed->LoadImage(file);
    const auto reference = ConvertedByTool(c.tool, file, dir / (std::string("converted") + c.extension));
    ASSERT_TRUE(reference);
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

// Red, green and blue of two ARGB pixel lists premultiplied by their
// alpha, largest difference.
int MaxPremultipliedDifference(const std::vector<ARGB>& a, const std::vector<ARGB>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::abs(int(a[i] >> 24) - int(b[i] >> 24)));
    for (int shift : {0, 8, 16}) {
      const int pa = int(a[i] >> shift & 0xFF) * int(a[i] >> 24), pb = int(b[i] >> shift & 0xFF) * int(b[i] >> 24);
      worst = std::max(worst, (std::abs(pa - pb) + 127) / 255);
    }
  }
  return worst;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// CMYK files with an embedded CMYK profile, made from the sample photo by
// ImageMagick (which tags without converting), and 16-bit grey with a grey
// profile: decoded through the profile as the Little CMS tools convert them.
TEST(ColorManaged, CmykAndSixteenBitGreyFilesConvertLikeLittleCmsTools) {
  if (!OnPath("convert") || !OnPath("jpgicc") || !OnPath("tificc"))
    GTEST_SKIP() << "ImageMagick or lcms2-utils missing";
  ScratchDir dir;
  const std::string cmykProfile = dir / "press.icc", greyProfile = dir / "grey.icc";
  WriteFile(cmykProfile, BuildCmykProfile());
  WriteFile(greyProfile, BuildIccProfile(kGreyGamma18));
  struct FileCase {
    const char* what;
    const char* name;
    std::vector<std::string> convertArgs;  // between the input and the output
    const char* tool;
    bool alpha = false;  // the photo's alpha kept
  };
  const FileCase cases[] = {
      {"CMYK JPEG", "cmyk.jpg", {"-colorspace", "CMYK", "-quality", "95", "-profile", cmykProfile}, "jpgicc"},
      {"8-bit CMYK TIFF", "cmyk8.tif", {"-colorspace", "CMYK", "-profile", cmykProfile}, "tificc"},
      {"16-bit planar CMYK TIFF",
       "cmyk16.tif",
       {"-colorspace", "CMYK", "-depth", "16", "-interlace", "plane", "-profile", cmykProfile},
       "tificc"},
      {"16-bit grey TIFF", "grey16.tif", {"-colorspace", "Gray", "-depth", "16", "-profile", greyProfile}, "tificc"},
      {"16-bit grey TIFF with alpha",
       "grey16alpha.tif",
       {"-colorspace", "Gray", "-depth", "16", "-profile", greyProfile},
       "tificc",
       true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / c.name;
    std::vector<std::string> make = {"convert", kPhotos + "colours.png", "-alpha", c.alpha ? "on" : "off"};
    make.insert(make.end(), c.convertArgs.begin(), c.convertArgs.end());
    make.push_back(file);
    const Output made = RunProgram(make);
    ASSERT_EQ(made.status, 0) << made.err;

    auto raw = MakeControl(64, 64);
    raw->LoadImage(file);
    ASSERT_TRUE(raw->Image()->IsValid());
    EXPECT_FALSE(IccOf(*raw->Image()).empty()) << "the profile is kept when off";

    auto managed = MakeControl(64, 64);
    managed->SetColorManaged(true);
    managed->LoadImage(file);
    ASSERT_TRUE(managed->Image()->IsValid());
    const auto reference = ConvertedByTool(c.tool, file, dir / (std::string("converted-") + c.name));
    ASSERT_TRUE(reference);
    EXPECT_LE(MaxDifference(*managed->Image(), *reference), 1);
    EXPECT_GT(MaxDifference(*managed->Image(), *raw->Image()), 5) << "the profile changed nothing";
    EXPECT_EQ(IsAlphaPixelFormat(managed->Image()->GetPixelFormat()), c.alpha);
    const std::vector<ARGB> managedPixels = AllPixels(*managed->Image()), rawPixels = AllPixels(*raw->Image());
    for (size_t i = 0; i < rawPixels.size(); ++i)
      ASSERT_EQ(managedPixels[i] >> 24, rawPixels[i] >> 24) << "alpha changed at " << i;
    const std::vector<uint8_t> srgb = IccOf(*managed->Image());
    EXPECT_FALSE(srgb.empty());
    EXPECT_NE(srgb, IccOf(*raw->Image()));

    // Saved and loaded again with the option on, the sRGB-tagged file stays.
    const std::string saved = dir / (std::string("saved-") + c.name + ".png");
    ASSERT_EQ(SaveImageToFile(*managed->Image(), saved, FindEncoderClsid("image/png"), nullptr), Ok);
    auto again = MakeControl(64, 64);
    again->SetColorManaged(true);
    again->LoadImage(saved);
    EXPECT_EQ(AllPixels(*again->Image()), AllPixels(*managed->Image()));
  }
}

// Alpha is kept and the colours are converted unpremultiplied: a
// translucent Adobe RGB image stored premultiplied converts to the colours
// of the same image stored straight, which are those tificc makes of it.
TEST(ColorManaged, TranslucentImagesKeepAlphaStraightOrPremultiplied) {
  ScratchDir dir;
  const std::vector<uint8_t> profile = BuildIccProfile(kAdobeRgb);
  auto opaque = Tagged(profile);
  const int w = opaque->GetWidth(), h = opaque->GetHeight();
  // Premultiplied first, so that the straight image holds the very colours
  // the premultiplied one stands for.
  auto pargb = Bitmap::Create(w, h, PixelFormat32bppPARGB);
  auto argb = Bitmap::Create(w, h, PixelFormat32bppARGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int alpha = 64 + (x * 191) / (w - 1);  // 64..255 across
      const uint8_t* s = opaque->Row(y) + 3 * x;
      uint8_t *p = pargb->Row(y) + 4 * x, *d = argb->Row(y) + 4 * x;
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<uint8_t>((s[c] * alpha + 127) / 255);
        d[c] = static_cast<uint8_t>(std::min(255, (p[c] * 255 + alpha / 2) / alpha));
      }
      p[3] = d[3] = static_cast<uint8_t>(alpha);
    }
  argb->SetPropertyItem(codecs::ByteItem(kIcc, profile));
  pargb->SetPropertyItem(codecs::ByteItem(kIcc, profile));
  const std::string files[2] = {dir / "straight.tif", dir / "premultiplied.tif"};
  const Guid tiff = FindEncoderClsid("image/tiff");
  ASSERT_EQ(SaveImageToFile(*argb, files[0], tiff, nullptr), Ok);
  ASSERT_EQ(SaveImageToFile(*pargb, files[1], tiff, nullptr), Ok);

  std::vector<ARGB> results[2];
  for (int i = 0; i < 2; ++i) {
    auto ctrl = MakeControl(64, 64);
    ctrl->SetColorManaged(true);
    ctrl->LoadImage(files[i]);
    ASSERT_TRUE(ctrl->Image()->IsValid());
    EXPECT_EQ(ctrl->Image()->GetPixelFormat(), i ? PixelFormat32bppPARGB : PixelFormat32bppARGB);
    results[i] = AllPixels(*ctrl->Image());
    const std::vector<ARGB> stored = AllPixels(*argb);
    for (size_t p = 0; p < results[i].size(); ++p)
      ASSERT_EQ(results[i][p] >> 24, stored[p] >> 24) << "alpha changed at " << p;
  }
  EXPECT_LE(MaxPremultipliedDifference(results[0], results[1]), 1);
  EXPECT_GT(MaxPremultipliedDifference(results[0], AllPixels(*argb)), 5) << "the profile changed nothing";

  const auto reference = ConvertedByTool("tificc", files[0], dir / "converted.tif");
  ASSERT_TRUE(reference);
  EXPECT_LE(MaxPremultipliedDifference(results[0], AllPixels(*reference)), 1);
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
