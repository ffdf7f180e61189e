// Loading files into the control, TIFF pages and stepping, CheckValidFormat,
// NewImage and ClearImage, through the dispatch interface.
#include "document/load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/grey_tiff.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// The load's two half turns, skipped where they are an identity, leave
// every byte, the format, palette, resolution and items as the turns do.
TEST(LoadTurns, SkippedTurnsGiveWhatTheTurnsGive) {
  // The formats run from several pixels in a byte to two bytes per channel, because reversing a
  // row works differently at each depth.
  for (PixelFormat format :
       {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed, PixelFormat16bppRGB565,
        PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat48bppRGB, PixelFormat64bppARGB}) {
    SCOPED_TRACE(format);
    auto make = [&] {
      auto b = Bitmap::Create(7, 5, format);  // odd sizes: a middle row and column, row padding
      // The loop fills the whole stride, padding included, so the comparison below covers bytes
      // outside the visible pixels too. The values differ by row and column: row 0 starts with 1,
      // row 1 with 38.
      for (int y = 0; y < 5; ++y)
        for (int i = 0; i < b->Stride(); ++i) b->Row(y)[i] = static_cast<uint8_t>(y * 37 + i * 11 + 1);
      // The two resolutions differ so that swapping them would show.
      b->SetResolution(72, 300);
      b->SetPropertyItem(PropertyItem{0x010E, 2, {'a', 0}});
      return b;
    };
    // make() is deterministic, so both bitmaps start out byte for byte equal, and any later
    // difference comes from the turns.
    auto turned = make(), skipped = make();
    // Two real half turns bring each pixel back to its place; this bitmap is the reference for the
    // shortcut.
    ASSERT_EQ(turned->RotateFlip(Rotate180FlipNone), Ok);
    ASSERT_EQ(turned->RotateFlip(Rotate180FlipNone), Ok);
    ASSERT_EQ(TurnTwiceByHalf(*skipped), Ok);
    EXPECT_EQ(skipped->GetPixelFormat(), turned->GetPixelFormat());
    ASSERT_EQ(skipped->Stride(), turned->Stride());
    // All five strides are compared from Scan0 on, which relies on a positive stride. The stride
    // assertion above makes both ranges equally long.
    EXPECT_EQ(std::vector<uint8_t>(skipped->Scan0(), skipped->Scan0() + skipped->Stride() * 5),
              std::vector<uint8_t>(turned->Scan0(), turned->Scan0() + turned->Stride() * 5));
    ColorPalette a, b;
    skipped->GetPalette(a), turned->GetPalette(b);
    EXPECT_EQ(a.Entries, b.Entries);
    EXPECT_EQ(skipped->GetHorizontalResolution(), turned->GetHorizontalResolution());
    EXPECT_EQ(skipped->GetVerticalResolution(), turned->GetVerticalResolution());
    EXPECT_EQ(skipped->GetPropertyTotalSize(), turned->GetPropertyTotalSize());
  }
  // An invalid bitmap must still report an error: skipping the turns must not turn the failure
  // into Ok.
  EXPECT_NE(TurnTwiceByHalf(*Bitmap::Invalid()), Ok);
}

using V = Variant;
const std::string kHopper = TestDataPath("png/pillow/hopper.png");      // 128 x 128
const std::string kPages = TestDataPath("tiff/pillow/multipage.tiff");  // pages of 10, 10 and 20 pixels square
const std::string kAnimated = TestDataPath("gif/gif-test-suite/animated_loop.gif");

int32_t Width(CVellumarkCtrl& c) { return Call(c, "GetWidth").AsLong(); }
int32_t Page(CVellumarkCtrl& c) { return Call(c, "GetCurrentPageNumber").AsLong(); }

// A cleared control holds an invalid bitmap, not a null pointer. The assertion on the pointer
// guards the dereference after it, but it leaves only this helper; the calling test goes on.
void ExpectCleared(const CVellumarkCtrl& c) {
  ASSERT_NE(c.Image(), nullptr);
  EXPECT_FALSE(c.Image()->IsValid());
  EXPECT_TRUE(c.View().BlankView());
  EXPECT_EQ(c.View().DisplayWidth(), 0);
  EXPECT_EQ(c.View().DisplayHeight(), 0);
  EXPECT_EQ(c.History().Steps(), 0);
  // -1, not 0, is the rotation total when no rotation has been made; a single turn by 90 then
  // gives 89, as the undo tests show.
  EXPECT_EQ(c.History().TotalRotation(), -1);
}

// The pixels are left as Create made them, since the callers check only sizes. The helper returns
// void because ASSERT_EQ needs a function without a result.
void WriteBitmap(const std::string& path, int w, int h) {
  ASSERT_EQ(SaveImageToFile(*Bitmap::Create(w, h, PixelFormat24bppRGB), path, FindEncoderClsid("image/bmp"), nullptr),
            Ok);
}

TEST(LoadImage, ShowsTheImageAndResetsTheView) {
  auto c = MakeControl(300, 200);
  Call(*c, "LoadImage", {V::String(kHopper)});
  EXPECT_EQ(Width(*c), 128);
  EXPECT_EQ(c->View().DisplayWidth(), 128);
  EXPECT_EQ(c->View().DisplayHeight(), 128);
  EXPECT_FALSE(c->View().BlankView());
  EXPECT_TRUE(c->View().AutoAlign());
  // With a view 300 wide and an image of 128, the left edge lies at 172 / 2 = 86.
  EXPECT_EQ(c->View().ImageX(), (300 - 128) / 2);  // placed by Align (Center) at the paint
  // The loaded image is the starting point of the history, not a step in it.
  EXPECT_EQ(Call(*c, "GetUndo").AsLong(), 0);
  EXPECT_EQ(Get(*c, "FileName").AsString(), "");  // LoadImage does not set FileName
}

TEST(LoadImage, EmptyMissingAndUndecodableFilesClearTheControl) {
  ScratchDir dir;
  std::filesystem::copy_file(TestDataPath("png/pillow/broken_data_stream.png"), dir / "broken.png");
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);  // no writer: must not wait for one
  // The paths cover an empty name, a missing file, a damaged PNG, a directory and a named pipe.
  // All five must end in the same cleared state.
  for (const std::string& path :
       {std::string(), dir / "missing.png", dir / "broken.png", dir.Path(), dir / "pipe.png"}) {
    auto c = MakeControl();
    // A good image is loaded first, so that the width of 0 below comes from the failed load and
    // not from a new control.
    Call(*c, "LoadImage", {V::String(kHopper)});
    EXPECT_FALSE(Call(*c, "CheckValidFormat", {V::String(path)}).AsBool()) << path;
    Call(*c, "LoadImage", {V::String(path)});
    EXPECT_EQ(Width(*c), 0) << path;
    ExpectCleared(*c);
  }
}

TEST(LoadImage, ContentDecidesNotTheExtension) {
  ScratchDir dir;
  // The copy holds a valid PNG under an extension that names no image format.
  std::filesystem::copy_file(kHopper, dir / "picture.dat");
  auto c = MakeControl();
  Call(*c, "LoadImage", {V::String(dir / "picture.dat")});
  EXPECT_EQ(Width(*c), 128);
  // The ratio load and CheckValidFormat insist on a known extension.
  Call(*c, "LoadImageWithRatio", {V::String(dir / "picture.dat"), V::Short(1)});
  // The control still showed the picture from the plain load, so a width of 0 proves that the
  // refusal also clears it.
  EXPECT_EQ(Width(*c), 0);
  EXPECT_FALSE(Call(*c, "CheckValidFormat", {V::String(dir / "picture.dat")}).AsBool());
}

TEST(LoadImage, AssigningFileNameLoads) {
  auto c = MakeControl();
  Put(*c, "FileName", V::String(kHopper));
  EXPECT_EQ(Width(*c), 128);
  // Assigning the property runs a load each time, and a failed one clears the image as LoadImage
  // does.
  Put(*c, "FileName", V::String("/nonexistent/x.png"));
  EXPECT_EQ(Width(*c), 0);
  // The property keeps the assigned text even though the load failed, so a non-empty FileName does
  // not mean that an image is present.
  EXPECT_EQ(Get(*c, "FileName").AsString(), "/nonexistent/x.png");
}

TEST(LoadImageWithRatio, DividesTheSizeAndRefusesRatiosThatLeaveNoPixels) {
  ScratchDir dir;
  // The odd width shows the rounding: 801 / 2 gives 400, with the remainder dropped, and 600 / 2
  // gives 300.
  WriteBitmap(dir / "wide.bmp", 801, 600);
  auto c = MakeControl();
  Call(*c, "LoadImageWithRatio", {V::String(dir / "wide.bmp"), V::Short(2)});
  EXPECT_EQ(Width(*c), 400);
  EXPECT_EQ(Call(*c, "GetHeight").AsLong(), 300);
  EXPECT_EQ(c->View().DisplayWidth(), 400);
  EXPECT_EQ(Call(*c, "GetUndo").AsLong(), 0);  // the resize starts no history of its own
  // 0 and negative ratios are refused outright. For 601 the width would still be 801 / 601 = 1,
  // but the height 600 / 601 = 0.
  for (int16_t ratio : {0, -3, 601}) {         // 601: 1 x 0 pixels
    // Each bad ratio follows a good load, so there is an image, a view size and a state to clear.
    Call(*c, "LoadImageWithRatio", {V::String(dir / "wide.bmp"), V::Short(2)});
    Call(*c, "LoadImageWithRatio", {V::String(dir / "wide.bmp"), V::Short(ratio)});
    EXPECT_EQ(Width(*c), 0) << ratio;
    ExpectCleared(*c);
  }
}

TEST(LoadFrame, LoadsPagesAndRefusesOthers) {
  auto c = MakeControl();
  // Before any page has been loaded the current page reads -1, a value outside the range of page
  // numbers, which starts at 1.
  EXPECT_EQ(Page(*c), -1);
  EXPECT_EQ(Call(*c, "GetFrameCount", {V::String(kPages)}).AsLong(), 3);
  Call(*c, "LoadFrame", {V::String(kPages), V::Long(3)});
  EXPECT_EQ(Width(*c), 20);
  EXPECT_EQ(Page(*c), 3);
  EXPECT_EQ(c->Document().PageFile(), kPages);
  // Page 4 lies past the end and page 0 before the start. Both clear the image but leave the page
  // number at 3, the last page that loaded.
  for (int32_t page : {4, 0}) {
    Call(*c, "LoadFrame", {V::String(kPages), V::Long(page)});
    EXPECT_EQ(Width(*c), 0) << page;
    EXPECT_EQ(Page(*c), 3) << page;
  }
  // GIF frames are not pages.
  EXPECT_EQ(Call(*c, "GetFrameCount", {V::String(kAnimated)}).AsLong(), 0);
  // The file itself can be decoded, but without pages even frame 1 is refused and the control is
  // cleared.
  Call(*c, "LoadFrame", {V::String(kAnimated), V::Long(1)});
  EXPECT_EQ(Width(*c), 0);
}

// The first two pages have the same size, so only their pixels can tell them apart; widths alone
// would not show that the wrong one was selected.
TEST(LoadFrame, PagesAreDifferentImages) {
  auto page = [](uint32_t index) {
    auto b = LoadBitmapFromFile(kPages);
    // SelectActiveFrame counts from 0, while LoadFrame counts from 1. EXPECT_EQ is used because
    // ASSERT_EQ cannot stand in a lambda that returns a value.
    EXPECT_EQ(b->SelectActiveFrame(FrameDimensionPage, index), Ok);
    std::vector<ARGB> pixels;
    for (int y = 0; y < b->GetHeight(); ++y)
      for (int x = 0; x < b->GetWidth(); ++x) pixels.push_back(PixelAt(*b, x, y));
    return pixels;
  };
  EXPECT_NE(page(0), page(1));
  EXPECT_NE(page(1), page(2));
}

TEST(LoadFrame, EachPageHasItsOwnResolution) {
  ScratchDir dir;
  // Each entry gives a page's size and its resolution; 0 writes a page without one, which must
  // then read back as 96.
  WriteGreyTiff(dir / "pages.tif", {{4, 300}, {6, 0}, {8, 150}});
  auto c = MakeControl();
  // The order matters: page 2, which has no resolution, comes first and again right after the 300
  // dpi page. A value left over from the page before would show up as 300 instead of 96.
  const struct {
    int32_t page, width, dpi;
  } cases[] = {{2, 6, 96}, {3, 8, 150}, {1, 4, 300}, {2, 6, 96}};  // a page without one reads the default
  for (const auto& k : cases) {
    Call(*c, "LoadFrame", {V::String(dir / "pages.tif"), V::Long(k.page)});
    EXPECT_EQ(Width(*c), k.width) << k.page;
    EXPECT_EQ(Call(*c, "GetHResolution").AsLong(), k.dpi) << k.page;
  }
}

TEST(PageStepping, FollowsTheRules) {
  auto c = MakeControl();
  // Stepping works on the page file that LoadFrame remembers, so without one it must leave the
  // page number at -1.
  Call(*c, "NextPage");  // no page file yet: nothing
  EXPECT_EQ(Page(*c), -1);
  Call(*c, "LoadFrame", {V::String(kPages), V::Long(1)});
  struct Step {
    const char* member;
    int32_t argument;
    int32_t expectedPage;
  };
  // The rows depend on each other: each starts on the page the row before left. NextPage on page 3
  // and PrevPage on page 1 stay put, without wrapping round, and JumpPage ignores 0 and 4 because
  // the file has pages 1 to 3.
  const Step steps[] = {{"NextPage", 0, 2}, {"NextPage", 0, 3}, {"NextPage", 0, 3},   {"PrevPage", 0, 2},
                        {"PrevPage", 0, 1}, {"PrevPage", 0, 1}, {"BottomPage", 0, 3}, {"TopPage", 0, 1},
                        {"JumpPage", 0, 1}, {"JumpPage", 4, 1}, {"JumpPage", 2, 2}};
  for (const Step& s : steps) {
    // Only JumpPage takes an argument; for the other members the 0 in the table is a filler and is
    // not passed.
    if (std::string(s.member) == "JumpPage")
      Call(*c, s.member, {V::Long(s.argument)});
    else
      Call(*c, s.member);
    EXPECT_EQ(Page(*c), s.expectedPage) << s.member << " " << s.argument;
    // The width shows that the image follows the number, and that a refused step keeps the current
    // picture, unlike LoadFrame with a bad page, which clears it.
    EXPECT_EQ(Width(*c), s.expectedPage == 3 ? 20 : 10) << s.member;
  }
}

TEST(LoadFrameWithRatio, SetsThePageButNotThePageFile) {
  ScratchDir dir;
  auto c = MakeControl();
  Call(*c, "LoadFrameWithRatio", {V::String(kPages), V::Long(2), V::Short(2)});
  // Page 2 is 10 pixels wide, so a ratio of 2 leaves 5.
  EXPECT_EQ(Width(*c), 5);
  EXPECT_EQ(Page(*c), 2);
  // LoadFrame would have stored the path here; the ratio variant changes the page number alone.
  EXPECT_EQ(c->Document().PageFile(), "");
  // Page 1 is requested with a bad ratio: 0 is refused, and 10 / 11 leaves 0 pixels. The image
  // goes, but the page number stays at 2.
  for (int16_t ratio : {0, 11}) {  // 11: larger than the 10-pixel page
    Call(*c, "LoadFrameWithRatio", {V::String(kPages), V::Long(1), V::Short(ratio)});
    EXPECT_EQ(Width(*c), 0) << ratio;
    EXPECT_EQ(c->View().DisplayWidth(), 0) << ratio;
    EXPECT_EQ(Page(*c), 2) << ratio;
  }
}

TEST(CheckValidFormat, AnswersWithoutTouchingTheControl) {
  auto c = MakeControl();
  Call(*c, "LoadImage", {V::String(kHopper)});
  EXPECT_TRUE(Call(*c, "CheckValidFormat", {V::String(kPages)}).AsBool());
  EXPECT_FALSE(Call(*c, "CheckValidFormat", {V::String("")}).AsBool());
  EXPECT_FALSE(Call(*c, "CheckValidFormat", {V::String("/nonexistent.png")}).AsBool());
  // This file exists and has a known extension, so the answer must come from its content and not
  // from the name.
  EXPECT_FALSE(Call(*c, "CheckValidFormat", {V::String(TestDataPath("bmp/bmpsuite/b/badbitcount.bmp"))}).AsBool());
  // The loaded picture is still there after one positive and three negative answers.
  EXPECT_EQ(Width(*c), 128);
}

TEST(NewImage, MakesAFilledImageWithItsResolution) {
  auto c = MakeControl();
  // The colour argument holds red in its lowest byte, so 0x0000FF is opaque red, (255, 255, 0, 0)
  // in ARGB order, and not blue.
  Call(*c, "NewImage", {V::Short(100), V::Short(50), V::Short(300), V::Long(0x0000FF)});  // red
  EXPECT_EQ(Width(*c), 100);
  EXPECT_EQ(Call(*c, "GetHeight").AsLong(), 50);
  EXPECT_EQ(PixelAt(*c->Image(), 7, 7), MakeARGB(255, 255, 0, 0));
  EXPECT_FLOAT_EQ(c->Image()->GetHorizontalResolution(), 300);
  // A new image counts as an undoable step, whereas a loaded one starts the history at 0.
  EXPECT_EQ(Call(*c, "GetUndo").AsLong(), 1);
  // A negative width makes no image; it clears the control, and the step counted above goes with
  // it.
  Call(*c, "NewImage", {V::Short(-1), V::Short(50), V::Short(96), V::Long(0)});
  ExpectCleared(*c);
}

TEST(ClearImage, EmptiesTheControlAndKeepsThePages) {
  auto c = MakeControl();
  // Assigning FileName sets that property, and LoadFrame then sets the page number and page file.
  // The test needs both to see that ClearImage leaves all three alone.
  Put(*c, "FileName", V::String(kPages));
  Call(*c, "LoadFrame", {V::String(kPages), V::Long(2)});
  Call(*c, "ClearImage");
  ExpectCleared(*c);
  EXPECT_EQ(Page(*c), 2);
  EXPECT_EQ(c->Document().PageFile(), kPages);
  EXPECT_EQ(Get(*c, "FileName").AsString(), kPages);
  EXPECT_EQ(Call(*c, "GetCurrentImageWidth").AsLong(), 0);
}

}  // namespace
}  // namespace vellumark
