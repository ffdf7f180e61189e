// SaveAsEmf and SaveAsWmf: the current image recorded into an EMF+ dual
// metafile. Both write the same kind of file; only the appended extension
// differs.
#include <string>

#include "control/dispatch_binding.h"
#include "control/vellumark_ctrl.h"
#include "platform/metafile/metafile.h"

namespace vellumark {

namespace {

// Records the whole image at (0, 0) with its own size. Answers why the file
// was not written completely ("" when it was; a failed file is removed again).
std::string RecordImage(const Bitmap* image, const std::string& path) {
  if (!image || !image->IsValid()) return "no image to save";
  MetafileRecorder recorder(path);
  if (recorder.DrawImage(*image, 0, 0) != Ok || recorder.Close() != Ok) return "cannot write " + path;
  return "";
}

}  // namespace

bool CVellumarkCtrl::SaveAsEmf(const std::string& FilePath) {
  if (FilePath.empty()) return NoteOutcome("no file name given");
  return NoteOutcome(RecordImage(CurrentImage.get(), FilePath + ".emf"));
}

bool CVellumarkCtrl::SaveAsWmf(const std::string& FilePath) {
  if (FilePath.empty()) return NoteOutcome("no file name given");
  return NoteOutcome(RecordImage(CurrentImage.get(), FilePath + ".wmf"));
}

void RegisterSaveMetafileMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, SaveAsEmf);
  VELLUMARK_BIND_METHOD(b, SaveAsWmf);
}

}  // namespace vellumark
