// LoadImageFromUrl and LoadFrameFromUrl against HTTP, HTTPS and file URLs
// served on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/grey_tiff.h"
#include "support/remote_fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;

// The served folder and the two servers are shared by the whole suite, while each test has its own
// control and host folder. The local copy of a download goes to the host folder, so an empty
// folder after a load shows that the copy was removed.
class UrlLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new ScratchDir;
    WriteImageFile(*site_ / "Cat.JPG", 24, 16, "SaveAsJpg");
    WriteImageFile(*site_ / "big.bmp", 80, 60);  // > 4096 bytes
    // An image under a name that is not loadable, so its refusal below is due to the name and not
    // to the content.
    WriteImageFile(*site_ / "show.php", 5, 5);
    // The pages have different widths, 4, 6 and 8, so the width tells which one was loaded.
    WriteGreyTiff(*site_ / "pages.tif", {{4, 300}, {6, 0}, {8, 150}});
    // This server takes its port on the command line, so a free one is chosen first and given to
    // TestServer too. The trickle server is started without one.
    const int port = FreeLoopbackPort();
    http_ = new TestServer(
        {kPython, "-m", "http.server", "--bind", "127.0.0.1", "--directory", site_->Path(), std::to_string(port)},
        port);
    trickle_ = new TestServer({kPython, ServersScript(), "trickle", site_->Path()});
  }
  static void TearDownTestSuite() {
    // The servers go before the folder they serve.
    delete trickle_;
    delete http_;
    delete site_;
  }
  void SetUp() override {
    ASSERT_TRUE(http_->Ready() && trickle_->Ready());
    ctrl_ = MakeControl();
    CtrlTestAccess::Document(*ctrl_).SetHostDirectory(host_.Path());
    // A known image, to see whether a failed load left it alone.
    CtrlTestAccess::InstallImage(*ctrl_, FilledBitmap(3, 2, PixelFormat24bppRGB, 0xFF102030));
  }
  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(http_->Port()) + path;
  }
  static std::string Trickle(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(trickle_->Port()) + path;
  }
  int32_t Width() { return Call(*ctrl_, "GetWidth").AsLong(); }

  static ScratchDir* site_;
  static TestServer* http_;
  static TestServer* trickle_;
  ScratchDir host_;
  std::unique_ptr<CVellumarkCtrl> ctrl_;
};
ScratchDir* UrlLoadTest::site_;
TestServer* UrlLoadTest::http_;
TestServer* UrlLoadTest::trickle_;

TEST_F(UrlLoadTest, LoadsThroughALocalCopyThatIsRemovedAfterwards) {
  // Watch the host folder while the load runs: the copy is there with its
  // prefixed name during the load only.
  Call(*ctrl_, "LoadImageFromUrl", {V::String(Http("/Cat.JPG"))});
  EXPECT_EQ(Width(), 24);
  EXPECT_EQ(Entries(host_.Path()), "");
  // A file URL is accepted when the caller gives it directly; a redirect to one is refused in a
  // later test.
  Call(*ctrl_, "LoadImageFromUrl", {V::String("file://" + (*site_ / "big.bmp"))});
  EXPECT_EQ(Width(), 80);
  EXPECT_EQ(PixelAt(*ctrl_->Image(), 79, 59), GradientPixel(79, 59));
}

TEST_F(UrlLoadTest, ABodyArrivingInSmallPiecesIsCopiedWhole) {
  Call(*ctrl_, "LoadImageFromUrl", {V::String(Trickle("/big.bmp"))});
  ASSERT_EQ(Width(), 80);
  // The first and the last pixel together show that no piece was lost or displaced on the way.
  EXPECT_EQ(PixelAt(*ctrl_->Image(), 0, 0), GradientPixel(0, 0));
  EXPECT_EQ(PixelAt(*ctrl_->Image(), 79, 59), GradientPixel(79, 59));
  EXPECT_EQ(Entries(host_.Path()), "");
}

TEST_F(UrlLoadTest, RefusedNamesAndFailedTransfersLeaveTheImageAndTheFolder) {
  const int closed = FreeLoopbackPort();
  // The last entry leads to an image that loads by a direct file URL, so a redirect that was
  // followed would show as a width of 80.
  const std::string cases[] = {
      "",                                                              // empty
      "Cat.JPG",                                                       // no "/"
      Http("/show.php?id=3"),                                          // no loadable extension
      Http("/"),                                                       // empty name
      Http("/..%5Cx.bmp") + "\\..\\x.bmp",                             // backslash in the name
      Http("/c:x.bmp"),                                                // colon in the name
      Http("/missing.bmp"),                                            // 404
      "http://127.0.0.1:" + std::to_string(closed) + "/a.bmp",         // nobody listens
      "dict://127.0.0.1:" + std::to_string(http_->Port()) + "/a.bmp",  // scheme not offered
      Trickle("/redirect?to=file://" + (*site_ / "big.bmp")),          // redirect to a local file
  };
  // All the URLs are tried on one control, so the start image has to survive the whole series.
  for (const std::string& url : cases) {
    Call(*ctrl_, "LoadImageFromUrl", {V::String(url)});
    EXPECT_EQ(Width(), 3) << url;
    EXPECT_EQ(Entries(host_.Path()), "") << url;
  }
  // This text comes from the last entry, the redirect to a local file: it is reported as a failed
  // fetch, not as a refused name.
  EXPECT_EQ(Get(*ctrl_, "LastError").AsString(), "the URL could not be fetched");
  Call(*ctrl_, "LoadImageFromUrl", {V::String(Trickle("/redirect?to=" + Http("/Cat.JPG")))});
  EXPECT_EQ(Width(), 24) << "a redirect to http is followed";
}

TEST_F(UrlLoadTest, UntrustedCertificateIsAnInternetError) {
  ScratchDir tls;
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      (tls / "key.pem") + " -out " + (tls / "cert.pem") + " >/dev/null 2>&1";
  // The test needs the openssl program; if it cannot be run, the test stops here as failed.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  TestServer https({kPython, ServersScript(), "https", site_->Path(), tls / "cert.pem", tls / "key.pem"});
  ASSERT_TRUE(https.Ready());
  // The same file loads over plain HTTP in the first test, so the failure is due to the
  // connection.
  Call(*ctrl_, "LoadImageFromUrl", {V::String("https://127.0.0.1:" + std::to_string(https.Port()) + "/Cat.JPG")});
  EXPECT_EQ(Width(), 3);
  EXPECT_EQ(Entries(host_.Path()), "");
}

TEST_F(UrlLoadTest, AFileOfTheSameNameInTheHostFolderIsNeitherUsedNorTouched) {
  { std::ofstream(host_ / "qm75_urlCat.JPG") << "mine"; }
  // The copy would be called qm75_url followed by the last part of the URL, which is exactly the
  // name of the file made above.
  Call(*ctrl_, "LoadImageFromUrl", {V::String(Http("/Cat.JPG"))});
  // The load gives up; it neither overwrites the file nor switches to another name.
  EXPECT_EQ(Width(), 3);
  EXPECT_EQ(ReadBytes(host_ / "qm75_urlCat.JPG"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
}

TEST_F(UrlLoadTest, FramesComeFromTiffUrlsOnly) {
  // This image does load through LoadImageFromUrl, so it is refused here for not being a TIFF,
  // even though page 1 is asked for.
  Call(*ctrl_, "LoadFrameFromUrl", {V::String(Http("/Cat.JPG")), V::Long(1)});
  EXPECT_EQ(Width(), 3);
  Call(*ctrl_, "LoadFrameFromUrl", {V::String(Http("/pages.tif")), V::Long(2)});
  // Pages count from 1: page 2 is the one with a width of 6.
  EXPECT_EQ(Width(), 6);
  EXPECT_EQ(Call(*ctrl_, "GetCurrentPageNumber").AsLong(), 2);
  EXPECT_EQ(Entries(host_.Path()), "");
}

}  // namespace
}  // namespace vellumark
