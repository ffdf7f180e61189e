// Metadata of real files: camera JPEGs with EXIF, GPS and thumbnails, TIFFs,
// damaged files, and tags written in memory surviving a save and a reload.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

// One control serves all loads of a test, each load replacing the image before it. Tags are then
// asked for by name or through the getters.
class ExifFiles : public ::testing::Test {
 protected:
  // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failed load.
  // Checking the path first tells a missing sample from one that cannot be decoded, and the null
  // check must come before IsValid.
  void Load(const std::string& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    Call(*ctrl, "LoadImage", {Variant::String(path)});
    ASSERT_NE(ctrl->Image(), nullptr) << path;
    ASSERT_TRUE(ctrl->Image()->IsValid()) << path;
  }
  std::string Show(const char* name) { return Call(*ctrl, "GetExifDisplayValue", {Variant::String(name)}).AsString(); }
  std::unique_ptr<CVellumarkCtrl> ctrl = MakeControl(64, 64);
};

// An empty expected text means that the control has nothing to show for that name.
struct FileTag {
  const char* file;
  const char* name;
  const char* expected;
};

TEST_F(ExifFiles, CameraJpegsAnswerTheirTags) {
  // GpsLatitude is expected empty although its reference letter in the same file is answered.
  // GpsVer shows a space before each of its numbers, the first included.
  const FileTag cases[] = {
      {"exif/pillow/hopper_orientation_2.jpg", "Orientation", "Top/Right"},
      {"exif/oiio/tahoe-gps.jpg", "GpsLatitudeRef", "N"},
      {"exif/oiio/tahoe-gps.jpg", "GpsLongitudeRef", "W"},
      {"exif/oiio/tahoe-gps.jpg", "GpsLatitude", ""},
      {"exif/oiio/tahoe-gps.jpg", "GpsVer", " 2 2 0 0"},
  };
  for (const FileTag& c : cases) {
    Load(TestDataPath(c.file));
    EXPECT_EQ(Show(c.name), c.expected) << c.file << " " << c.name;
  }
}

// Camera files under share-alike or per-file licences, which the repository
// does not carry.
TEST_F(ExifFiles, CameraJpegsOfTheFullCollectionAnswerTheirTags) {
  // An empty path means the collection is not available. The skip leaves the test here, before any
  // file is opened.
  if (SharedTestDataPath("").empty())
    GTEST_SKIP() << "needs the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  // The lower-case "orientation" row answers nothing where "Orientation" gives "Top/Left": names
  // match by exact case.
  const FileTag cases[] = {
      {"exif/exif-samples/Canon_40D.jpg", "EquipMake", "Canon"},
      {"exif/exif-samples/Canon_40D.jpg", "EquipModel", "Canon EOS 40D"},
      {"exif/exif-samples/Canon_40D.jpg", "Ver", "0221"},
      {"exif/exif-samples/Canon_40D.jpg", "Orientation", "Top/Left"},
      {"exif/exif-samples/Canon_40D.jpg", "ThumbnailFormat", "JPEG"},
      {"exif/exif-samples/Canon_40D.jpg", "orientation", ""},
      {"exif/exif-samples-orientation/landscape_6.jpg", "Orientation", "Right/Top"},
      {"exif/exif-samples/Olympus_C8080WZ.jpg", "Ver", "0210"},
  };
  for (const FileTag& c : cases) {
    Load(SharedTestDataPath(c.file));
    EXPECT_EQ(Show(c.name), c.expected) << c.file << " " << c.name;
  }
  // The loop ended on another camera's file, so this one has to be loaded again.
  Load(SharedTestDataPath("exif/exif-samples/Canon_40D.jpg"));
  EXPECT_EQ(Call(*ctrl, "GetImageEquipModel").AsString(), "Canon EOS 40D");
  // The number behind the "Top/Left" shown for this file above.
  EXPECT_EQ(Call(*ctrl, "GetImageOrientation").AsShort(), 1);
  // A JPEG carries no TIFF strip structure.
  EXPECT_EQ(Call(*ctrl, "GetImageFillOrder").AsShort(), -1);
  // -1 stands for a missing tag; the TIFF test below gets a real predictor, 2, from the same
  // getter.
  EXPECT_EQ(Call(*ctrl, "GetImagePredictor").AsShort(), -1);
}

TEST_F(ExifFiles, TiffStructureTagsAreAnswered) {
  Load(TestDataPath("tiff/libtiff/rgb-3c-8b.tiff"));
  EXPECT_EQ(Call(*ctrl, "GetImageWidth").AsLong(), 157);
  EXPECT_EQ(Call(*ctrl, "GetImageHeight").AsLong(), 151);
  EXPECT_EQ(Call(*ctrl, "GetImageSamplesPerPixel").AsLong(), 3);
  // One number for each of the three samples, joined by commas.
  EXPECT_EQ(Call(*ctrl, "GetImageBitsPerSample").AsString(), "8,8,8");
  // The raw value that is shown as "RGB" two lines below.
  EXPECT_EQ(Call(*ctrl, "GetImagePhotoMetric").AsLong(), 2);
  EXPECT_EQ(Show("Compression"), "None");
  EXPECT_EQ(Show("PhotometricInterp"), "RGB");
  // The first file is uncompressed; this one covers the LZW name and the predictor.
  Load(TestDataPath("tiff/image-tiff-seq/seq-1c-8b-lzw-hpredict-20f3db0c.tiff"));
  EXPECT_EQ(Show("Compression"), "LZW");
  EXPECT_EQ(Call(*ctrl, "GetImagePredictor").AsShort(), 2);
}

// Every catalogued name and every getter on every sample, damaged ones
// included: answers may be empty, but nothing may fail.
TEST_F(ExifFiles, EverySampleAnswersEveryNameSafely) {
  const CTagCatalogue catalogue;
  const char* getters[] = {"GetImageArtist",        "GetImagePageName",        "GetImageWidth",
                           "GetImageBitsPerSample", "GetImageXResolution",     "GetImageOrientation",
                           "GetHResolution",        "GetImageSamplesPerPixel", "GetImageSubfileType"};
  if (SharedTestDataPath("").empty())
    GTEST_SKIP() << "sweeps the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  int loaded = 0;
  for (const auto& entry : fs::recursive_directory_iterator(SharedTestDataPath("exif"))) {
    if (!entry.is_regular_file()) continue;
    // Calls LoadImage directly because Load asserts a valid image, and damaged samples would fail
    // it.
    Call(*ctrl, "LoadImage", {Variant::String(entry.path().string())});
    // Only a null image is passed over. One that is present but invalid is still asked every name,
    // since those answers must hold up too.
    if (!ctrl->Image()) continue;
    // IsValid adds 1 or 0, so damaged files do not count as loaded.
    loaded += ctrl->Image()->IsValid();
    // The answers are dropped on purpose: the check is that each call returns.
    for (const CTagEntry& e : catalogue.Entries()) Show(e.Name.c_str());
    for (const char* g : getters) Call(*ctrl, g);
  }
  // Keeps the sweep from passing on an empty folder or when nearly every load fails.
  EXPECT_GT(loaded, 50);
}

// Adds a scratch folder to the loading fixture. The process id in its name keeps test processes
// running side by side out of each other's files.
class SavedTags : public ExifFiles {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellumark_tags_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  // Runs after a failed assertion too, so saved files do not stay behind.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SavedTags, TagsWrittenInMemoryReachJpegAndPngFiles) {
  VELLUMARK_SAMPLE(canon, "exif/exif-samples/Canon_40D.jpg");
  for (const char* saver : {"SaveAsJpg", "SaveAsPng"}) {
    // Loaded afresh for each saver, so the PNG round does not start with the tags written in the
    // JPEG round.
    Load(canon);
    Call(*ctrl, "SetImageArtist", {Variant::String("Ann Example")});
    EXPECT_TRUE(Call(*ctrl, "SetExifValue", {Variant::String("UserComment"), Variant::String("by name")}).AsBool());
    // The saver adds the extension of its format.
    const std::string base = (dir / (std::string("saved_") + saver)).string();
    ASSERT_TRUE(Call(*ctrl, saver, {Variant::String(base)}).AsBool()) << saver;
    // "saved_SaveAsJpg" comes back as "saved_SaveAsJpg.jpg". Loading it replaces the image in
    // memory, so the answers below come from the file.
    Load(base + (std::string(saver) == "SaveAsJpg" ? ".jpg" : ".png"));
    EXPECT_EQ(Call(*ctrl, "GetImageArtist").AsString(), "Ann Example") << saver;
    EXPECT_EQ(Show("UserComment"), "by name") << saver;
    EXPECT_EQ(Show("EquipModel"), "Canon EOS 40D") << saver << " keeps the camera's tags";
  }
}

TEST_F(SavedTags, TiffSaveReappliesTheRememberedValues) {
  VELLUMARK_SAMPLE(canon, "exif/exif-samples/Canon_40D.jpg");
  Load(canon);
  Call(*ctrl, "SetImageArtist", {Variant::String("Ann Example")});
  Call(*ctrl, "SetImageCopyright", {Variant::String("(c) 2024")});
  // Remembered values belong to the control, not to the image.
  Load(TestDataPath("exif/pillow/hopper_orientation_2.jpg"));
  // SaveAsTif is given "saved" and writes "saved.tiff", with two f's.
  const std::string path = (dir / "saved.tiff").string();
  // The image being saved now is the second one, which never had these setters called on it; the
  // two texts can reach the file only from the remembered values.
  ASSERT_TRUE(Call(*ctrl, "SaveAsTif", {Variant::String((dir / "saved").string())}).AsBool());
  for (const std::string& kept : ctrl->Document().RememberedTags()) EXPECT_EQ(kept, "") << "emptied by the save";
  // Reads the file back, so the texts are not simply those of the image in memory.
  Load(path);
  EXPECT_EQ(Call(*ctrl, "GetImageArtist").AsString(), "Ann Example");
  EXPECT_EQ(Call(*ctrl, "GetImageCopyright").AsString(), "(c) 2024");
  // Asked by path. The save named no compression, and the file comes out as LZW.
  EXPECT_EQ(Call(*ctrl, "GetTifCompression", {Variant::String(path)}).AsString(), "LZW");
}

}  // namespace
}  // namespace vellumark
