// The document's remembered tags on their own: only the six descriptive
// tags are kept, and a save's reapplication writes the kept values once.
#include "document/image_document.h"

#include <gtest/gtest.h>

#include "metadata/property_values.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

TEST(ImageDocument, RemembersTheSixTagsAndReappliesThemOnce) {
  CImageDocument document(".");
  document.RememberTag(0x013B, "Ann");  // Artist
  document.RememberTag(0x0110, "Z9");   // EquipModel
  document.RememberTag(0x010D, "Doc");  // DocumentName: not remembered
  document.RememberTag(0x013B, "Bea");  // the last value wins
  EXPECT_EQ(document.RememberedTags(), (CImageDocument::RememberedTagValues{"Bea", "", "", "", "", "Z9"}));

  auto image = FilledBitmap(4, 4, PixelFormat24bppRGB, 0xFF000000);
  document.ReapplyRememberedTags(*image);
  const PropertyItem* artist = image->GetPropertyItem(0x013B);
  ASSERT_NE(artist, nullptr);
  EXPECT_EQ(AsciiPropertyText(*artist), "Bea");
  EXPECT_NE(image->GetPropertyItem(0x0110), nullptr);
  EXPECT_EQ(image->GetPropertyItem(0x8298), nullptr);  // nothing kept, nothing written
  EXPECT_EQ(document.RememberedTags(), CImageDocument::RememberedTagValues{});
}

}  // namespace
}  // namespace vellumark
