// The process-local clipboard and the choice of the clipboard controls use.
#include "platform/windowing/clipboard.h"

namespace vellumark {

namespace {
// Keeps one process-wide clipboard that is chosen when first asked for and can be swapped at run
// time; the local kind clones the image on both copy and paste, so its stored bitmap object is not
// handed out.
class LocalClipboard final : public Clipboard {
 public:
  bool SetImage(const Bitmap& image) override {
    if (!image.IsValid()) return false;
    auto copy = image.Clone();
    // Checked before image_ is touched, so a failed clone leaves the earlier image in place.
    if (!copy->IsValid() || copy->GetLastStatus() != Ok) return false;
    image_ = std::move(copy);
    return true;
  }
  std::unique_ptr<Bitmap> GetImage() override {
    if (!image_) return nullptr;
    auto copy = image_->Clone();
    return copy->IsValid() && copy->GetLastStatus() == Ok ? std::move(copy) : nullptr;
  }

 private:
  std::unique_ptr<Bitmap> image_;
};

std::unique_ptr<Clipboard>& Current() {
  static std::unique_ptr<Clipboard> current;
  return current;
}
}  // namespace

std::unique_ptr<Clipboard> CreateLocalClipboard() { return std::make_unique<LocalClipboard>(); }

Clipboard& SystemClipboard() {
  std::unique_ptr<Clipboard>& current = Current();
  // The slot is empty at the start and after SetSystemClipboard(nullptr), so the choice is made
  // again then.
  if (!current) current = CreateDesktopClipboard();
  if (!current) current = CreateLocalClipboard();
  return *current;
}

std::unique_ptr<Clipboard> SetSystemClipboard(std::unique_ptr<Clipboard> clipboard) {
  std::unique_ptr<Clipboard> previous = std::move(Current());
  Current() = std::move(clipboard);
  return previous;
}

}  // namespace vellumark
