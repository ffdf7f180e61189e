// The timing of an animated image's frames (GIF, WebP, AVIF and JPEG XL
// animations): how long each frame shows and how often the whole sequence
// plays, read from the frame delays and loop count the decoders attach, and
// a cursor that walks through the frames in play order. A host drives it
// with a timer and shows each frame by selecting it on the image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class AnimationPlayback {
 public:
  // Delays of 0 or 1 hundredths of a second stand for "as fast as you can",
  // which browsers show as 100 ms; so do we.
  static constexpr int kShortDelayMs = 100;

  // The schedule of `image`'s frames in the time dimension; not Animated()
  // for an image with fewer than two such frames.
  explicit AnimationPlayback(const Bitmap& image);

  bool Animated() const { return delaysMs_.size() > 1; }
  uint32_t FrameCount() const { return static_cast<uint32_t>(delaysMs_.size()); }
  // How long `frame` stays on screen.
  int DelayMs(uint32_t frame) const { return delaysMs_.at(frame); }
  // Passes through the whole sequence; 0 for endless.
  int Plays() const { return plays_; }

  // The frame on screen now (0 at the start).
  uint32_t Current() const { return current_; }
  // After the current frame has shown for its delay: moves on and answers
  // the frame to show next, or nothing when the last pass has ended (the
  // last frame then stays on screen).
  std::optional<uint32_t> Advance();

 private:
  std::vector<int> delaysMs_;
  int plays_ = 1;
  int pass_ = 1;
  uint32_t current_ = 0;
};

}  // namespace vellumark
