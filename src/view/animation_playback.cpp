// Frame delays and loop counts as the decoders leave them: a FrameDelay item
// (LONG hundredths of a second, one per frame) and, where the file has one,
// a LoopCount item (SHORT, 0 for endless).
#include "view/animation_playback.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/codec_support.h"

namespace vellumark {

namespace {

std::vector<uint32_t> LongValues(const PropertyItem* item) {
  std::vector<uint32_t> values;
  if (!item) return values;
  values.resize(item->Value.size() / 4);
  if (!values.empty()) std::memcpy(values.data(), item->Value.data(), values.size() * 4);
  return values;
}

}  // namespace

AnimationPlayback::AnimationPlayback(const Bitmap& image) {
  const uint32_t frames = image.GetFrameCount(FrameDimensionTime);
  if (frames < 2) return;
  const std::vector<uint32_t> delays = LongValues(image.GetPropertyItem(codecs::PropertyTagFrameDelay));
  delaysMs_.resize(frames, kShortDelayMs);
  for (uint32_t i = 0; i < frames && i < delays.size(); ++i)
    if (delays[i] > 1) delaysMs_[i] = static_cast<int>(std::min<uint32_t>(delays[i], 360000) * 10);

  // No loop count: one pass. A GIF's NETSCAPE count says how often the
  // sequence repeats after the first pass, as browsers read it; the other
  // formats count every pass.
  const PropertyItem* loop = image.GetPropertyItem(codecs::PropertyTagLoopCount);
  if (loop && loop->Value.size() >= 2) {
    uint16_t count = 0;
    std::memcpy(&count, loop->Value.data(), 2);
    plays_ = count == 0 ? 0 : count + (image.GetRawFormat() == "image/gif" ? 1 : 0);
  }
}

std::optional<uint32_t> AnimationPlayback::Advance() {
  if (!Animated()) return std::nullopt;
  if (current_ + 1 < FrameCount()) return ++current_;
  if (plays_ != 0 && pass_ >= plays_) return std::nullopt;
  ++pass_;
  return current_ = 0;
}

}  // namespace vellumark
