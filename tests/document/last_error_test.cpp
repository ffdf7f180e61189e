// LastError: the reason the last load, save or conversion did not do what
// was asked, for each class of refusal, and "" after a success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;

// Reads the reason through the control's property by name, as a caller of the control would.
std::string LastError(CVellumarkCtrl& c) { return Get(c, "LastError").AsString(); }

// The temporary stream closes at the end of the statement, so the file is complete on return.
// Binary mode keeps line ends from being translated.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators copy every byte, whitespace included, which formatted reading would
  // skip.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPEG of a 64 x 600 gradient, written by the control.
std::string SavedJpeg(const ScratchDir& dir) {
  // The image is installed directly, so no file is loaded first. The saved tall.jpg stays in the
  // caller's folder, and the tests load it again as their intact JPEG.
  auto c = MakeControl(32, 32);
  CtrlTestAccess::InstallImage(*c, PatternBitmap(64, 600, PixelFormat24bppRGB, GradientPixel));
  EXPECT_TRUE(Call(*c, "SaveAsJpg", {V::String(dir / "tall")}).AsBool());
  return ReadBytes(dir / "tall.jpg");
}

TEST(LastError, EachRefusedLoadSaysWhy) {
  ScratchDir dir;
  const std::string jpeg = SavedJpeg(dir);
  WriteBytes(dir / "text.jpg", "plain text, not an image\n");
  WriteBytes(dir / "empty.png", "");
  std::filesystem::create_directory(dir / "folder.png");
  // The frame header (SOF0) claims 60000 x 60000.
  std::string huge = jpeg;
  // After the two marker bytes come a two-byte length and one byte of precision, so the height
  // starts at offset 5 and the width at 7. Both are big-endian, and 0xEA60 is 60000. Even at one
  // byte a pixel, 3.6 billion pixels exceed 1 GiB.
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) huge[at] = char(0xEA), huge[at + 1] = char(0x60);
  WriteBytes(dir / "huge.jpg", huge);

  const struct {
    std::string path, reason;
  } cases[] = {
      {dir / "missing.png", "file not found"},
      {"", "no file name given"},
      {dir / "folder.png", "is a directory"},
      {dir / "text.jpg", "not a known image format"},
      {dir / "empty.png", "empty file"},
      {dir / "huge.jpg", "image of 60000 x 60000 exceeds the 1 GiB decode limit"},
  };
  auto c = MakeControl();
  for (const auto& k : cases) {
    // A good load before each bad one proves two things: success empties the reason, and the width
    // of 0 afterwards comes from the refused load dropping an image that was there.
    Call(*c, "LoadImage", {V::String(TestDataPath("png/pillow/hopper.png"))});
    ASSERT_EQ(LastError(*c), "") << "a success clears the reason";
    Call(*c, "LoadImage", {V::String(k.path)});
    EXPECT_EQ(LastError(*c), k.reason) << k.path;
    EXPECT_EQ(Call(*c, "GetWidth").AsLong(), 0) << "the control is cleared as before";
  }
  Call(*c, "LoadImage", {V::String(TestDataPath("png/pillow/broken_data_stream.png"))});
  EXPECT_EQ(LastError(*c), "damaged or unsupported png data");
  // Only tall.jpg exists, and the ratio of 0 is wrong as well. The missing file is reported first;
  // the same ratio with the existing file then gives the ratio's own reason.
  Call(*c, "LoadImageWithRatio", {V::String(dir / "tall.gif"), V::Short(0)});
  EXPECT_EQ(LastError(*c), "file not found");
  Call(*c, "LoadImageWithRatio", {V::String(dir / "tall.jpg"), V::Short(0)});
  EXPECT_EQ(LastError(*c), "ratio below 1");
  Call(*c, "LoadFrame", {V::String(TestDataPath("tiff/pillow/multipage.tiff")), V::Long(4)});
  EXPECT_EQ(LastError(*c), "no page 4 in the file");
}

// A JPEG cut in half still loads (grey below the cut, as before), but says so.
TEST(LastError, TruncatedJpegLoadsWithANote) {
  ScratchDir dir;
  const std::string jpeg = SavedJpeg(dir);
  WriteBytes(dir / "half.jpg", jpeg.substr(0, jpeg.size() / 2));
  auto c = MakeControl();
  Call(*c, "LoadImage", {V::String(dir / "half.jpg")});
  EXPECT_EQ(Call(*c, "GetHeight").AsLong(), 600);
  const std::string reason = LastError(*c);
  // The prefix is 21 characters long, so the row count starts at index 21. This must be an ASSERT,
  // since std::stoi throws when no number follows.
  ASSERT_EQ(reason.rfind("truncated JPEG data: ", 0), 0u) << reason;
  const int rows = std::stoi(reason.substr(21));
  // Half the bytes need not hold half the rows, as headers and uneven compression shift the cut,
  // so the range around 300 is wide.
  EXPECT_GT(rows, 100);
  EXPECT_LT(rows, 500);
  EXPECT_NE(reason.find(" of 600 rows decoded"), std::string::npos) << reason;
  Call(*c, "LoadImage", {V::String(dir / "tall.jpg")});
  EXPECT_EQ(LastError(*c), "");
}

TEST(LastError, SavesAndConversionsSayWhy) {
  ScratchDir dir;
  auto c = MakeControl();
  EXPECT_FALSE(Call(*c, "SaveAsPng", {V::String(dir / "x")}).AsBool());
  EXPECT_EQ(LastError(*c), "no image to save");
  Call(*c, "LoadImage", {V::String(TestDataPath("png/pillow/hopper.png"))});
  for (const char* saver : {"SaveAsBmp", "SaveAsGif", "SaveAsJpg", "SaveAsPng", "SaveAsTif"}) {
    // The folder does not exist, so the save fails, but the image stays loaded and the second save
    // of each pass succeeds. The expected text stops at the dot because each saver adds its own
    // extension.
    EXPECT_FALSE(Call(*c, saver, {V::String(dir / "no-folder/x")}).AsBool());
    EXPECT_EQ(LastError(*c).rfind("cannot write " + dir / "no-folder/x.", 0), 0u) << saver << ": " << LastError(*c);
    EXPECT_NE(LastError(*c).find(": folder not found"), std::string::npos) << saver;
    EXPECT_TRUE(Call(*c, saver, {V::String(dir / "x")}).AsBool());
    EXPECT_EQ(LastError(*c), "") << saver;
  }
  EXPECT_FALSE(Call(*c, "SaveAsPng", {V::String("")}).AsBool());
  EXPECT_EQ(LastError(*c), "no file name given");
  for (const char* recorder : {"SaveAsEmf", "SaveAsWmf"}) {
    EXPECT_FALSE(Call(*c, recorder, {V::String(dir / "no-folder/x")}).AsBool());
    EXPECT_EQ(LastError(*c).rfind("cannot write " + dir / "no-folder/x.", 0), 0u) << recorder;
    EXPECT_TRUE(Call(*c, recorder, {V::String(dir / "x")}).AsBool());
    EXPECT_EQ(LastError(*c), "") << recorder;
  }
  // The name has an image extension, so the search gets as far as the missing file. x.txt does not
  // exist either, but it is refused for its name before that matters.
  EXPECT_FALSE(Call(*c, "ConvertToPng", {V::String(dir / "missing.bmp"), V::String(dir / "y")}).AsBool());
  EXPECT_EQ(LastError(*c), "file not found");
  EXPECT_FALSE(Call(*c, "ConvertToPng", {V::String(dir / "x.txt"), V::String(dir / "y")}).AsBool());
  EXPECT_EQ(LastError(*c).rfind("not an image file name", 0), 0u);
  // x.bmp was written by SaveAsBmp in the loop above, so this step depends on that one having run.
  EXPECT_TRUE(Call(*c, "ConvertToPng", {V::String(dir / "x.bmp"), V::String(dir / "y")}).AsBool());
  EXPECT_EQ(LastError(*c), "");
}

TEST(LastError, IsReadOnly) {
  auto c = MakeControl();
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  const V args[] = {V::String("x")};
  // Writing the property must fail as an unknown member. Its number, 216, is pinned because
  // callers may bind to the number instead of the name.
  EXPECT_EQ(t.Invoke(c.get(), t.GetIDOfName("LastError"), DISPATCH_PROPERTYPUT, args, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(t.GetIDOfName("LastError"), 216);
}

}  // namespace
}  // namespace vellumark
