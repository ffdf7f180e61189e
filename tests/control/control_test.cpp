// The control object: defaults, persistence, change actions and queries.
#include <gtest/gtest.h>

#include "control/vellumark_ctrl.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// Sets every persisted property to a value other than its default.
void ChangeEverything(CVellumarkCtrl& c) {
  // Most values are assigned straight to the option structs, which bypasses the control's setters;
  // the rest go through setters. A newly persisted property needs a line here and one in
  // ExpectSame, or the round trip will not cover it.
  CViewOptions& v = CtrlTestAccess::ViewOptions(c);
  v.Align = 7, v.VFPAlign = 2, v.BackStyle = 9, v.BorderColor = 0x123456, v.BorderWidth = 2.5;
  CDocumentOptions& doc = CtrlTestAccess::Document(c).Options();
  v.CenterValueY = 11, v.CenterValueX = 12, doc.FileName = "/tmp/x.png", doc.JpgQuality = 70;
  v.MovementMode = false, v.ScrollBarMode = false, v.ShowBorder = false, c.SetSumbitUndo(false);
  c.SetTextBold(true), c.SetTextFont("Serif"), c.SetTextItalic(true), c.SetTextSize(33), v.ZoomValue = 0.25;
  c.SetBackColor(0x00FF00);
}

// Compares property by property, so a failure names the one that was lost. Exact comparison suits
// the doubles because 2.5 and 0.25 have exact binary forms.
void ExpectSame(const CVellumarkCtrl& a, const CVellumarkCtrl& b) {
  EXPECT_EQ(a.GetAlign(), b.GetAlign());
  EXPECT_EQ(a.GetVFPAlign(), b.GetVFPAlign());
  EXPECT_EQ(a.GetBackStyle(), b.GetBackStyle());
  EXPECT_EQ(a.GetBorderColor(), b.GetBorderColor());
  EXPECT_EQ(a.GetBorderWidth(), b.GetBorderWidth());
  EXPECT_EQ(a.GetCenterValueX(), b.GetCenterValueX());
  EXPECT_EQ(a.GetCenterValueY(), b.GetCenterValueY());
  EXPECT_EQ(a.GetFileName(), b.GetFileName());
  EXPECT_EQ(a.GetJpgQuality(), b.GetJpgQuality());
  EXPECT_EQ(a.GetMovementMode(), b.GetMovementMode());
  EXPECT_EQ(a.GetScrollBarMode(), b.GetScrollBarMode());
  EXPECT_EQ(a.GetShowBorder(), b.GetShowBorder());
  EXPECT_EQ(a.GetSumbitUndo(), b.GetSumbitUndo());
  EXPECT_EQ(a.GetTextBold(), b.GetTextBold());
  EXPECT_EQ(a.GetTextFont(), b.GetTextFont());
  EXPECT_EQ(a.GetTextItalic(), b.GetTextItalic());
  EXPECT_EQ(a.GetTextSize(), b.GetTextSize());
  EXPECT_EQ(a.GetZoomValue(), b.GetZoomValue());
  EXPECT_EQ(a.GetBackColor(), b.GetBackColor());
}

TEST(Control, PersistenceRoundTripsThroughStreamAndBag) {
  CVellumarkCtrl source;
  // Puts the source into its default state first, so that ChangeEverything starts from known
  // values. The receiving controls are not reset: loading alone has to fill them.
  source.OnResetState();
  ChangeEverything(source);

  std::vector<uint8_t> stream;
  source.SaveToStream(stream);
  CVellumarkCtrl fromStream;
  fromStream.LoadFromStream(stream);
  ExpectSame(source, fromStream);

  PropertyBag bag;
  source.SaveToBag(bag);
  // The bag is keyed by property name, and each value can be read or replaced on its own, as the
  // Enabled step below does.
  EXPECT_EQ(bag.at("TextFont").AsString(), "Serif");
  CVellumarkCtrl fromBag;
  fromBag.LoadFromBag(bag);
  ExpectSame(source, fromBag);
  // Restoring runs no change action: a persisted file name is not loaded.
  EXPECT_FALSE(fromBag.Image());
  // Loading leaves the control unmodified, since its state now equals what was stored.
  EXPECT_FALSE(fromBag.IsModified());

  // A restored Enabled reaches the window: a disabled one takes no input.
  auto shown = MakeControl(50, 50);
  // Confirms the window starts enabled, so the disabled state checked below must come from the
  // bag.
  ASSERT_TRUE(shown->GetWindow()->IsEnabled());
  bag["Enabled"] = Variant::Bool(false);
  shown->LoadFromBag(bag);
  EXPECT_FALSE(shown->GetEnabled());
  EXPECT_FALSE(shown->GetWindow()->IsEnabled());
}

TEST(Control, MissingOrMalformedValuesTakeTheirDefaults) {
  CVellumarkCtrl source;
  source.OnResetState();
  ChangeEverything(source);
  std::vector<uint8_t> stream;
  source.SaveToStream(stream);
  stream.resize(stream.size() / 2);  // truncated
  CVellumarkCtrl c;
  // The target starts with nondefault values, so a default seen afterwards was set by the load and
  // is not left over. The zoom, for example, has to go from 0.25 back to 1.0.
  ChangeEverything(c);
  c.LoadFromStream(stream);
  EXPECT_EQ(c.GetZoomValue(), 1.0);
  EXPECT_EQ(c.GetTextFont(), "Arial");
  EXPECT_EQ(c.GetTextSize(), 10);

  // Three cases in one bag: text that is no number gives Align its default 4, the text "14"
  // converts to 14, and CenterValueX, which is absent, becomes -1.
  PropertyBag bag{{"Align", Variant::String("not a number")}, {"TextSize", Variant::String("14")}};
  CVellumarkCtrl d;
  d.LoadFromBag(bag);
  EXPECT_EQ(d.GetAlign(), 4);
  EXPECT_EQ(d.GetTextSize(), 14);
  EXPECT_EQ(d.GetCenterValueX(), -1);
}

TEST(Control, ChangeActionsSetFlagsAndModified) {
  auto ctrl = MakeControl(301, 200);
  // Cleared first so that the flag seen after the Put can only come from that change.
  ctrl->SetModifiedFlag(false);
  Put(*ctrl, "JpgQuality", Variant::Long(50));
  EXPECT_TRUE(ctrl->IsModified());

  // With the default alignment the image is centred: (301 - 100) / 2 gives 100 with the half
  // dropped, and (200 - 50) / 2 gives 75.
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(100, 50, PixelFormat24bppRGB, 0xFF808080));
  EXPECT_EQ(ctrl->View().ImageX(), 100);
  EXPECT_EQ(ctrl->View().ImageY(), 75);
  // VFPAlign places the image at once; Align waits for the next paint.
  Call(*ctrl, "MoveTo", {Variant::Long(100), Variant::Long(75)});  // placement by Align off
  ASSERT_FALSE(ctrl->View().AutoAlign());
  Put(*ctrl, "VFPAlign", Variant::Long(7));
  // Setting VFPAlign also carries its value over to Align. Value 7 is the bottom right corner, so
  // the image lands at 301 - 100 = 201 and 200 - 50 = 150.
  EXPECT_EQ(ctrl->GetAlign(), 7);
  EXPECT_EQ(ctrl->View().ImageX(), 201);
  EXPECT_EQ(ctrl->View().ImageY(), 150);
  // Written directly to the options, so Align changes from 7 to 4 without its change action and
  // the image stays where it is.
  CtrlTestAccess::ViewOptions(*ctrl).Align = 4;
  ctrl->SetAlign(2);
  EXPECT_TRUE(ctrl->View().AutoAlign());
  // SetAlign only turns automatic placement on; x remains 201 until the Update below paints and
  // moves the image to the left edge.
  EXPECT_EQ(ctrl->View().ImageX(), 201);
  ctrl->GetWindow()->Update();
  EXPECT_EQ(ctrl->View().ImageX(), 0);
}

TEST(Control, QueriesWithoutImageAndOutsideWindow) {
  auto ctrl = MakeControl(120, 80);
  for (const char* q : {"GetWidth", "GetHeight", "GetCurrentImageWidth", "GetCurrentImageHeight"})
    EXPECT_EQ(Call(*ctrl, q).AsLong(), 0) << q;
  // A point outside the 120 x 80 window yields -1 as its colour. The red query then answers 255,
  // which is the low byte of -1.
  EXPECT_EQ(Call(*ctrl, "GetPixelColor", {Variant::Long(500), Variant::Long(5)}).AsLong(), -1);
  EXPECT_EQ(Call(*ctrl, "GetPixelRed", {Variant::Long(-1), Variant::Long(5)}).AsLong(), 255);
}

TEST(Control, PaintShowsBackColourAndImage) {
  auto ctrl = MakeControl(60, 40);
  Put(*ctrl, "BackColor", Variant::Long(0x0000FF));  // OLE red
  EXPECT_EQ(Call(*ctrl, "GetPixelColor", {Variant::Long(1), Variant::Long(1)}).AsLong(), 0x0000FF);
  Put(*ctrl, "ShowBorder", Variant::Bool(false));
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(20, 10, PixelFormat24bppRGB, MakeARGB(255, 0, 128, 255)));
  // The 20 x 10 image is centred in 60 x 40, covering x 20 to 39 and y 15 to 24, so (30, 20) lies
  // on it. Colours come back with blue in the high byte: red 0, green 128 and blue 255 read as
  // 0xFF8000. The point (2, 2) below misses the image and shows the back colour.
  EXPECT_EQ(Call(*ctrl, "GetPixelColor", {Variant::Long(30), Variant::Long(20)}).AsLong(), 0xFF8000);
  EXPECT_EQ(Call(*ctrl, "GetPixelBlue", {Variant::Long(30), Variant::Long(20)}).AsLong(), 255);
  EXPECT_EQ(Call(*ctrl, "GetPixelColor", {Variant::Long(2), Variant::Long(2)}).AsLong(), 0x0000FF);
}

TEST(Control, SystemColoursAreTranslated) {
  // A set high bit marks a system colour whose low byte is an index: 5 is the window background,
  // white here, and 8 the window text, black. Without that bit the value passes through unchanged.
  EXPECT_EQ(COleControl::TranslateColor(0x80000005), 0xFFFFFFu);
  EXPECT_EQ(COleControl::TranslateColor(0x80000008), 0x000000u);
  EXPECT_EQ(COleControl::TranslateColor(0x00123456), 0x123456u);
}

}  // namespace
}  // namespace vellumark
