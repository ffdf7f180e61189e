// The play schedule of animated GIFs as decoded: each frame's time on
// screen (short delays as browsers show them) and the passes the loop count
// asks for; and the control showing a frame of its animated image.
#include "view/animation_playback.h"

#include <gtest/gtest.h>

#include <fstream>

#include "control/vellumark_ctrl.h"
#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/gif_builder.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

std::unique_ptr<Bitmap> Decoded(const std::vector<giftest::SolidFrame>& frames, int loopCount) {
  const auto file = giftest::SolidAnimation(6, 4, {0xFF0000, 0x00FF00, 0x0000FF}, frames, loopCount);
  auto b = LoadBitmapFromMemory(file.data(), file.size());
  EXPECT_TRUE(b->IsValid());
  return b;
}

// The frames Advance gives, up to `steps` of them, ending at "end".
std::vector<int> PlayOrder(AnimationPlayback& p, int steps) {
  std::vector<int> order;
  for (int i = 0; i < steps; ++i) {
    const auto next = p.Advance();
    order.push_back(next ? int(*next) : -1);
    if (!next) break;
  }
  return order;
}

TEST(AnimationPlayback, DelaysAsBrowsersShowThem) {
  const auto b = Decoded({{0, 0}, {1, 1}, {2, 2}, {0, 50}}, 0);
  AnimationPlayback p(*b);
  ASSERT_TRUE(p.Animated());
  ASSERT_EQ(p.FrameCount(), 4u);
  EXPECT_EQ(p.DelayMs(0), 100) << "0 shows as 100 ms";
  EXPECT_EQ(p.DelayMs(1), 100) << "1 shows as 100 ms";
  EXPECT_EQ(p.DelayMs(2), 20);
  EXPECT_EQ(p.DelayMs(3), 500);
}

TEST(AnimationPlayback, LoopCountGivesThePasses) {
  const std::vector<giftest::SolidFrame> three = {{0, 5}, {1, 5}, {2, 5}};
  struct Case {
    int loopCount;  // NETSCAPE block; -1 for none
    int plays;
    std::vector<int> order;  // after frame 0; -1: the play has ended
  } cases[] = {
      {-1, 1, {1, 2, -1}},               // no block: one pass
      {0, 0, {1, 2, 0, 1, 2, 0, 1, 2}},  // endless
      {1, 2, {1, 2, 0, 1, 2, -1}},       // one repeat after the first pass
      {2, 3, {1, 2, 0, 1, 2, 0, 1, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("loop count " + std::to_string(c.loopCount));
    const auto b = Decoded(three, c.loopCount);
    AnimationPlayback p(*b);
    EXPECT_EQ(p.Plays(), c.plays);
    EXPECT_EQ(PlayOrder(p, int(c.order.size())), c.order);
    if (c.plays != 0) {
      EXPECT_EQ(p.Advance(), std::nullopt) << "an ended play stays ended";
      EXPECT_EQ(p.Current(), 2u) << "on the last frame";
    }
  }
}

TEST(AnimationPlayback, StillImagesDoNotPlay) {
  const auto one = Decoded({{1, 10}}, 0);
  AnimationPlayback p(*one);
  EXPECT_FALSE(p.Animated());
  EXPECT_EQ(p.Advance(), std::nullopt);
  const auto plain = Bitmap::Create(4, 4, PixelFormat24bppRGB);
  EXPECT_FALSE(AnimationPlayback(*plain).Animated());
}

// A frame switch shows the frame and is no edit: no undo step, the size and
// zoom stay. Frames that are not there leave the image as it was.
TEST(AnimationPlayback, ControlShowsAFrameWithoutAnEdit) {
  ScratchDir dir;
  const auto bytes = giftest::SolidAnimation(6, 4, {0xFF0000, 0x00FF00, 0x0000FF}, {{0, 5}, {1, 5}, {2, 5}}, 0);
  std::ofstream(dir / "a.gif", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto ctrl = MakeControl(60, 40);
  ctrl->LoadImage(dir / "a.gif");
  ASSERT_EQ(ctrl->GetWidth(), 6);
  ctrl->SetZoomValue(3);
  ctrl->Zoom();
  const int32_t undo = ctrl->GetUndo(), shown = ctrl->GetCurrentImageWidth();
  auto colour = [&] {
    ctrl->GetWindow()->Update();
    return ctrl->GetPixelColor(30, 20);  // the centre of the window: 0x00BBGGRR
  };
  EXPECT_EQ(colour(), 0x0000FF);
  ASSERT_TRUE(ctrl->ShowAnimationFrame(2));
  EXPECT_EQ(colour(), 0xFF0000);
  ASSERT_TRUE(ctrl->ShowAnimationFrame(1));
  EXPECT_EQ(colour(), 0x00FF00);
  EXPECT_FALSE(ctrl->ShowAnimationFrame(3));
  EXPECT_EQ(colour(), 0x00FF00);
  EXPECT_EQ(ctrl->GetUndo(), undo);
  EXPECT_EQ(ctrl->GetCurrentImageWidth(), shown);
  ctrl->Rotate90();  // an edit of frame 1: 4 x 6
  ASSERT_TRUE(ctrl->ShowAnimationFrame(2));
  EXPECT_EQ(colour(), 0xFF0000);
  EXPECT_EQ(ctrl->GetCurrentImageWidth(), 6) << "the view follows the frame's size";
  ctrl->NewImage(4, 4, 96, 0);
  EXPECT_FALSE(ctrl->ShowAnimationFrame(1)) << "a still image has no frame 1";
}

}  // namespace
}  // namespace vellumark
