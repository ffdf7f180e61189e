// LoadImageFromUrl and LoadFrameFromUrl: the file behind a URL copied into
// the host's folder, loaded, and removed again.
#include <optional>

#include "control/dispatch_binding.h"
#include "document/load.h"
#include "platform/files/created_file.h"
#include "platform/network/url_fetch.h"
#include "remote/local_names.h"

namespace vellumark {

namespace {

enum class UrlTarget { Image, Frame };

// The local copy of `url` in `hostDirectory`, or null with the reason in
// `why` when the name is refused, the copy cannot be made or the transfer
// fails (nothing is left).
std::unique_ptr<CreatedFile> CopyUrlToHostDirectory(const std::string& url, const std::string& hostDirectory,
                                                    UrlTarget target, std::string& why) {
  why = "the URL names no file that can be loaded";
  if (url.empty()) return nullptr;
  const std::optional<std::string> name = SafeNameAfterLastSlash(url);
  if (!name) return nullptr;
  const std::string local = hostDirectory + "/" + (target == UrlTarget::Image ? "qm75_url" : "zorb_url") + *name;
  if (target == UrlTarget::Image ? !HasLoadableExtension(local) : !HasTiffExtension(local)) return nullptr;

  // The file is made on the first block (or after an empty body), so a URL
  // that cannot be opened leaves nothing behind.
  std::unique_ptr<CreatedFile> file;
  bool createFailed = false;
  auto open = [&] {
    if (!file && !createFailed) {
      file = CreatedFile::Create(local);
      createFailed = !file;
    }
    return file != nullptr;
  };
  const UrlFetchResult r =
      FetchUrl(url, [&](const uint8_t* data, size_t size) { return open() && file->Write(data, size); });
  if (r == UrlFetchResult::InternetError) {
    why = "the URL could not be fetched";
    return nullptr;
  }
  if (r != UrlFetchResult::Ok || !open() || !file->Close()) {
    why = "the local copy could not be written in the host folder";
    return nullptr;
  }
  return file;
}

}  // namespace

// A URL that yields no copy leaves the image as it was; LastError says why.
void CVellumarkCtrl::LoadImageFromUrl(const std::string& Url) {
  std::string why;
  if (auto copy = CopyUrlToHostDirectory(Url, document_.HostDirectory(), UrlTarget::Image, why))
    LoadImage(copy->Path());
  else
    NoteOutcome(why);
}

void CVellumarkCtrl::LoadFrameFromUrl(const std::string& Url, int32_t Page) {
  std::string why;
  if (auto copy = CopyUrlToHostDirectory(Url, document_.HostDirectory(), UrlTarget::Frame, why))
    LoadFrame(copy->Path(), Page);
  else
    NoteOutcome(why);
}

void RegisterUrlLoadMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, LoadImageFromUrl);
  VELLUMARK_BIND_METHOD(b, LoadFrameFromUrl);
}

}  // namespace vellumark
