// SaveAsWebp and SaveAsAvif: the current image written with the format's
// extension appended, at JpgQuality, and loaded back.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/editing.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

const std::string kPhoto = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/photos/colours.png";

TEST(SaveModernFormats, WriteWithTheExtensionAtJpgQualityAndLoadBack) {
  using Save = bool (CVellumarkCtrl::*)(const std::string&);
  // The savers share one signature, so pointers to members let a single loop test both formats.
  const std::pair<Save, const char*> formats[] = {{&CVellumarkCtrl::SaveAsWebp, ".webp"},
                                                  {&CVellumarkCtrl::SaveAsAvif, ".avif"}};
  ScratchDir dir;
  for (const auto& [save, extension] : formats) {
    SCOPED_TRACE(extension);
    auto ctrl = MakeControl(64, 64);
    // A control without an image must refuse to save; this runs before the load for that reason.
    EXPECT_FALSE((ctrl.get()->*save)(dir / "none")) << "no image";
    ctrl->LoadImage(kPhoto);
    EXPECT_FALSE((ctrl.get()->*save)(""));
    uintmax_t sizes[2];
    // The same photo is saved at quality 10 and then 100, and the two sizes are kept for the
    // comparison after the loop.
    for (int i = 0; i < 2; ++i) {
      ctrl->SetJpgQuality(i == 0 ? 10 : 100);
      // The name already ends in the extension, so the file on disk is, for example, q0.webp.webp.
      const std::string path = dir / ("q" + std::to_string(i) + extension);  // the extension is appended again
      ASSERT_TRUE((ctrl.get()->*save)(path));
      ASSERT_TRUE(std::filesystem::exists(path + extension));
      sizes[i] = std::filesystem::file_size(path + extension);
      auto back = MakeControl(64, 64);
      back->LoadImage(path + extension);
      EXPECT_EQ(back->GetWidth(), 64);
      EXPECT_EQ(back->GetHeight(), 48);
    }
    // A smaller file at quality 10 shows that JpgQuality reaches these encoders as well.
    EXPECT_LT(sizes[0], sizes[1]);
  }
}

}  // namespace
}  // namespace vellumark
