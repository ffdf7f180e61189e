// Descriptive text tags: getters, setters, SetExifValue and the values kept
// for the TIFF save.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/property_items.h"

namespace vellumark {
namespace {

// Each test starts with a new control holding a 4 x 4 opaque bitmap, so no tag or remembered value
// carries over from another test. Tags are written through the control's named methods and checked
// twice over: through the getters, and directly on the image's property items.
class DescriptiveTags : public ::testing::Test {
 protected:
  // ctrl is built by its member initialiser before SetUp runs, so it is ready to take the bitmap
  // here.
  void SetUp() override { CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFFFFFFFF)); }
  std::string CallString(const char* name, std::vector<Variant> args = {}) {
    return Call(*ctrl, name, std::move(args)).AsString();
  }
  bool SetExif(const char* name, const char* value) {
    return Call(*ctrl, "SetExifValue", {Variant::String(name), Variant::String(value)}).AsBool();
  }
  std::unique_ptr<CVellumarkCtrl> ctrl = MakeControl(64, 64);
};

// Ties together the routes to one tag: its getter and setter, the id of its property item and the
// name SetExifValue takes.
struct TagMethods {
  const char* getter;
  const char* setter;  // "" for read-only tags
  uint32_t id;
  const char* exifName;
};
// These eleven names plus InkNames and UserComment, which have no row here, make up the thirteen
// that SetExifValue writes.
constexpr TagMethods kTags[] = {
    {"GetImageArtist", "SetImageArtist", 0x013B, "Artist"},
    {"GetImageCopyright", "SetImageCopyright", 0x8298, "Copyright"},
    {"GetImageDateTime", "SetImageDateTime", 0x0132, "DateTime"},
    {"GetImageDescription", "SetImageDescription", 0x010E, "ImageDescription"},
    {"GetImageEquipMake", "SetImageEquipMake", 0x010F, "EquipMake"},
    {"GetImageEquipModel", "SetImageEquipModel", 0x0110, "EquipModel"},
    {"GetImageDocumentName", "SetImageDocumentName", 0x010D, "DocumentName"},
    {"GetImageHostComputer", "SetImageHostComputer", 0x013C, "HostComputer"},
    {"GetImageSoftwareUsed", "SetImageSoftwareUsed", 0x0131, "SoftwareUsed"},
    {"GetImageTitle", "SetImageTitle", 0x0320, "ImageTitle"},
    {"GetImagePageName", "", 0x011D, "PageName"},
};

TEST_F(DescriptiveTags, SettersWriteAsciiItemsThatGettersReadBack) {
  for (const TagMethods& t : kTags) {
    // PageName has no setter; SetExifValue writes it in a later test.
    if (!*t.setter) continue;
    // The value differs for each setter, so text that landed under another tag would show.
    // "v-SetImageArtist" has 16 characters, so its item must hold 17 bytes.
    const std::string value = std::string("v-") + t.setter;
    Call(*ctrl, t.setter, {Variant::String(value)});
    EXPECT_EQ(CallString(t.getter), value) << t.getter;
    const PropertyItem* item = ctrl->Image()->GetPropertyItem(t.id);
    ASSERT_NE(item, nullptr) << t.setter;
    EXPECT_EQ(item->Type, PropertyTagTypeASCII);
    EXPECT_EQ(item->Length(), value.size() + 1) << "text and one NUL";
  }
  // A shorter text over a longer one: the item shrinks from 17 bytes to 4, with no tail of the old
  // value left.
  Call(*ctrl, "SetImageArtist", {Variant::String("Ann")});
  EXPECT_EQ(ctrl->Image()->GetPropertyItem(0x013B)->Length(), 4u);
}

TEST_F(DescriptiveTags, GettersReadOnlyAsciiItems) {
  ctrl->Image()->SetPropertyItem(TextItem(0x011D, "page one"));
  EXPECT_EQ(CallString("GetImagePageName"), "page one");
  // The same kind of text under another type: the getter goes by the item's type and answers an
  // empty string.
  ctrl->Image()->SetPropertyItem(TextItem(0x013B, "Ann", PropertyTagTypeUndefined));
  EXPECT_EQ(CallString("GetImageArtist"), "");
  // The NUL at index 3 ends the text, so the trailing 'x' is not answered although the item holds
  // it.
  ctrl->Image()->SetPropertyItem(BytesItem(0x8298, PropertyTagTypeASCII, {'(', 'c', ')', 0, 'x'}));
  EXPECT_EQ(CallString("GetImageCopyright"), "(c)");
  EXPECT_EQ(CallString("GetImageTitle"), "") << "missing item";
}

TEST_F(DescriptiveTags, EmptyValueLeavesTheTagAlone) {
  Call(*ctrl, "SetImageArtist", {Variant::String("Ann")});
  Call(*ctrl, "SetImageArtist", {Variant::String("")});
  // The explicit length 4 keeps the leading NUL and "Bob" in the string; without it the value
  // would be plain empty and repeat the line above.
  Call(*ctrl, "SetImageArtist", {Variant::String(std::string("\0Bob", 4))});
  EXPECT_EQ(CallString("GetImageArtist"), "Ann");
  EXPECT_EQ(ctrl->Image()->GetPropertyItem(0x013B)->Length(), 4u);
  // Slot 0 holds the artist. An empty value must leave the remembered text alone as well as the
  // item.
  EXPECT_EQ(ctrl->Document().RememberedTags()[0], "Ann");
}

TEST_F(DescriptiveTags, ValuesEndAtTheirFirstNul) {
  // Length 8 carries the NUL and "rest" into the call, so the cut has to happen in the control.
  const std::string value("Ann\0rest", 8);
  Call(*ctrl, "SetImageArtist", {Variant::String(value)});
  EXPECT_EQ(ctrl->Image()->GetPropertyItem(0x013B)->Value, (std::vector<uint8_t>{'A', 'n', 'n', 0}));
  EXPECT_EQ(ctrl->Document().RememberedTags()[0], "Ann");
  EXPECT_TRUE(Call(*ctrl, "SetExifValue", {Variant::String("UserComment"), Variant::String(value)}).AsBool());
  EXPECT_EQ(ctrl->Image()->GetPropertyItem(0x9286)->Length(), 4u);
  // A lone NUL cuts the value down to nothing, which SetExifValue refuses with false, as it does
  // an empty string.
  EXPECT_FALSE(
      Call(*ctrl, "SetExifValue", {Variant::String("Artist"), Variant::String(std::string(1, '\0'))}).AsBool());
  EXPECT_EQ(CallString("GetImageArtist"), "Ann");
}

TEST_F(DescriptiveTags, SetExifValueWritesTheThirteenNamesOnly) {
  for (const TagMethods& t : kTags) {
    ASSERT_TRUE(SetExif(t.exifName, "by name")) << t.exifName;
    EXPECT_EQ(CallString(t.getter), "by name") << t.exifName;
  }
  EXPECT_TRUE(SetExif("InkNames", "cyan"));
  // InkNames has no getter in the table, so its item is read directly.
  EXPECT_EQ(AsciiText(*ctrl->Image()->GetPropertyItem(0x014D)), "cyan");
  EXPECT_TRUE(SetExif("UserComment", "hello"));
  EXPECT_EQ(ctrl->Image()->GetPropertyItem(0x9286)->Type, PropertyTagTypeASCII);
  EXPECT_EQ(CallString("GetExifDisplayValue", {Variant::String("UserComment")}), "hello");

  // Names match by exact case, Orientation can be shown but not written by this route, and an
  // empty value or name is refused.
  EXPECT_FALSE(SetExif("artist", "x"));
  EXPECT_FALSE(SetExif("Orientation", "1"));
  EXPECT_FALSE(SetExif("Artist", ""));
  EXPECT_FALSE(SetExif("", "x"));
  // Artist was written above, and its setter would have remembered it; by name it reaches the
  // image only.
  for (const std::string& kept : ctrl->Document().RememberedTags())
    EXPECT_EQ(kept, "") << "SetExifValue remembers nothing";
}

TEST_F(DescriptiveTags, WithoutImageNothingHappens) {
  // Replaces the control from SetUp with one that was given no image.
  ctrl = MakeControl(64, 64);
  for (const TagMethods& t : kTags) {
    if (*t.setter) Call(*ctrl, t.setter, {Variant::String("x")});
    EXPECT_EQ(CallString(t.getter), "") << t.getter;
  }
  EXPECT_FALSE(SetExif("Artist", "x"));
  // With no image to write to, a setter does not store its value for a later save either.
  for (const std::string& kept : ctrl->Document().RememberedTags()) EXPECT_EQ(kept, "");

  // The second case: an image object is present but not valid, so a check for null alone would not
  // be enough.
  CtrlTestAccess::InstallImage(*ctrl, Bitmap::Invalid());
  Call(*ctrl, "SetImageArtist", {Variant::String("x")});
  EXPECT_EQ(CallString("GetImageArtist"), "");
  EXPECT_FALSE(SetExif("Artist", "x"));
}

TEST_F(DescriptiveTags, SixSettersRememberTheirValueForTheTiffSave) {
  Call(*ctrl, "SetImageArtist", {Variant::String("Ann")});
  Call(*ctrl, "SetImageEquipModel", {Variant::String("Z9")});
  Call(*ctrl, "SetImageTitle", {Variant::String("not kept")});
  Call(*ctrl, "SetImageDocumentName", {Variant::String("not kept")});
  // Loading another image keeps them.
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFF000000));
  // Six slots, with the artist first and the model last. Title and document name have setters too,
  // but no slot.
  EXPECT_EQ(ctrl->Document().RememberedTags(), (CImageDocument::RememberedTagValues{"Ann", "", "", "", "", "Z9"}));

  // A bitmap without tags, so whatever it holds after the next call came from the remembered
  // values.
  auto recreated = FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFF000000);
  CtrlTestAccess::Document(*ctrl).ReapplyRememberedTags(*recreated);
  EXPECT_EQ(AsciiText(*recreated->GetPropertyItem(0x013B)), "Ann");
  EXPECT_EQ(AsciiText(*recreated->GetPropertyItem(0x0110)), "Z9");
  EXPECT_EQ(recreated->GetPropertyItem(0x0320), nullptr);
  EXPECT_EQ(recreated->GetPropertyCount(), 2u) << "only non-empty values are written";
  for (const std::string& kept : ctrl->Document().RememberedTags()) EXPECT_EQ(kept, "") << "forgotten after the save";
}

}  // namespace
}  // namespace vellumark
