// Long effects report their progress to the host and stop on Cancel, from
// an event handler or from another thread, leaving the image as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "support/editing.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// Records Progress events and runs `onProgress` for each.
class ProgressSinkRecorder : public EventSink {
 public:
  std::function<void(int)> onProgress;
  std::vector<int> seen;
  void OnEvent(DISPID id, const char* name, std::span<const Variant> args) override {
    if (id != CVellumarkCtrl::kProgressEventId) return;
    EXPECT_STREQ(name, "Progress");
    seen.push_back(args[0].AsLong());
    if (onProgress) onProgress(seen.back());
  }
};

std::unique_ptr<CVellumarkCtrl> PhotoControl() {
  auto ctrl = MakeControl();
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(200, 100, PixelFormat24bppRGB, GradientPixel));
  Put(*ctrl, "SumbitUndo", Variant::Bool(true));
  return ctrl;
}

TEST(Cancel, ProgressRunsToOneHundredOnceEachPercent) {
  auto ctrl = PhotoControl();
  ProgressSinkRecorder sink;
  ctrl->SetEventSink(&sink);
  Call(*ctrl, "OilPaint", {Variant::Short(2)});
  ctrl->SetEventSink(nullptr);
  ASSERT_EQ(sink.seen.size(), 100u);  // 100 rows, one percent each
  EXPECT_EQ(sink.seen.front(), 1);
  EXPECT_EQ(sink.seen.back(), 100);
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 1);
}

TEST(Cancel, FromAnEventHandlerStopsAtTheNextRowAndKeepsTheImage) {
  auto ctrl = PhotoControl();
  const auto before = ctrl->Image()->Clone();
  ProgressSinkRecorder sink;
  sink.onProgress = [&](int percent) {
    if (percent == 10) Call(*ctrl, "Cancel");
  };
  ctrl->SetEventSink(&sink);
  Call(*ctrl, "OilPaint", {Variant::Short(30)});
  ctrl->SetEventSink(nullptr);
  EXPECT_EQ(sink.seen.back(), 10);  // not one row more
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 200; x += 13) ASSERT_EQ(PixelAt(*ctrl->Image(), x, y), PixelAt(*before, x, y));
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 0);  // nothing was pushed
  // The next call runs in full: a cancel applies to the call running then.
  Call(*ctrl, "Posterize", {Variant::Short(4)});
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 1);
}

// A loaded image shares its pixels with undo entry 0, which its first write
// copies: a stop half way still leaves every row (padding too) as it was, on
// one thread and on several.
TEST(Cancel, APointEffectStoppedOverPixelsSharedWithUndoLeavesEveryRow) {
  for (int threads : {1, 4}) {
    auto ctrl = MakeControl();
    LoadBitmap(*ctrl, PatternBitmap(201, 100, PixelFormat24bppRGB, GradientPixel));
    Put(*ctrl, "SumbitUndo", Variant::Bool(false));
    Put(*ctrl, "Threads", Variant::Long(threads));
    const uint8_t* p = std::as_const(*ctrl->Image()).Scan0();
    const std::vector<uint8_t> before(p, p + size_t(ctrl->Image()->Stride()) * 100);
    ProgressSinkRecorder sink;
    sink.onProgress = [&](int percent) {
      if (percent >= 30) Call(*ctrl, "Cancel");
    };
    ctrl->SetEventSink(&sink);
    Call(*ctrl, "HueSaturation", {Variant::Short(150), Variant::Short(140)});
    ctrl->SetEventSink(nullptr);
    // The effect changes every pixel, so equal rows mean the stop put them
    // back (with several threads the last chunks may already be running).
    const uint8_t* q = std::as_const(*ctrl->Image()).Scan0();
    EXPECT_EQ(std::vector<uint8_t>(q, q + before.size()), before) << threads;
  }
}

TEST(Cancel, FromAnotherThreadStopsTheRunningEffect) {
  auto ctrl = PhotoControl();
  const auto before = ctrl->Image()->Clone();
  std::atomic<bool> started{false};
  ProgressSinkRecorder sink;
  sink.onProgress = [&](int) { started = true; };
  ctrl->SetEventSink(&sink);
  std::thread canceller([&] {
    while (!started) std::this_thread::yield();
    Call(*ctrl, "Cancel");
  });
  Call(*ctrl, "OilPaint", {Variant::Short(200)});  // minutes in full
  canceller.join();
  ctrl->SetEventSink(nullptr);
  EXPECT_LT(sink.seen.back(), 100);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 150, 80), PixelAt(*before, 150, 80));
}

}  // namespace
}  // namespace vellumark
