// LoadImageFromDb and SaveImageToDb: images through the binary field of a
// database record, by way of a temporary file.
#include <fstream>

#include "control/dispatch_binding.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/field.h"
#include "platform/codecs/codec_registry.h"
#include "platform/files/created_file.h"
#include "platform/files/temporary_file.h"

namespace vellumark {

namespace {

constexpr int32_t kChunk = 50;
constexpr const char* kTempName = "ZORBTempDbImage";

// Copies the field's bytes into `file`; false when the field fails, reports
// no usable size or ends before the size it reported.
bool CopyField(Field& field, CreatedFile& file) {
  int64_t size = 0;
  if (field.GetActualSize(size) != S_OK || size < 0 || static_cast<uint64_t>(size) > kMaxImageFileBytes) return false;
  for (int64_t pos = 0; pos < size;) {
    Variant chunk;
    if (field.GetChunk(kChunk, chunk) != S_OK || chunk.Type() != VT_BYTEARRAY) return false;
    const std::vector<uint8_t>& bytes = chunk.AsBytes();
    // The position moves by what arrived, so a short chunk leaves no gap.
    const size_t take = static_cast<size_t>(std::min<int64_t>({int64_t(bytes.size()), kChunk, size - pos}));
    if (take == 0 || !file.Write(bytes.data(), take)) return false;
    pos += static_cast<int64_t>(take);
  }
  return file.Close();
}

}  // namespace

void CVellumarkCtrl::LoadImageFromDb(std::shared_ptr<AutomationObject> Field) {
  auto* field = dynamic_cast<class Field*>(Field.get());
  if (!field) return;
  // Made only by this call, and removed on every path when `file` goes.
  const std::unique_ptr<CreatedFile> file = CreatedFile::Create(SystemTempDirectory() + "/" + kTempName);
  if (!file) throw AutomationException("cannot create the temporary file " + std::string(kTempName));
  if (CopyField(*field, *file))
    LoadImage(file->Path());
  else
    NoteOutcome("the field could not be read");
}

bool CVellumarkCtrl::SaveImageToDb(const std::string& FilePath, std::shared_ptr<AutomationObject> Field) {
  std::ifstream in(FilePath, std::ios::binary | std::ios::ate);
  if (FilePath.empty() || !in) return false;
  const std::streamoff length = in.tellg();
  if (length < 0 || static_cast<uint64_t>(length) > kMaxImageFileBytes) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return false;
  auto* field = dynamic_cast<class Field*>(Field.get());
  return field && field->AppendChunk(Variant::Bytes(std::move(bytes))) == S_OK;
}

void RegisterDatabaseMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, LoadImageFromDb);
  VELLUMARK_BIND_METHOD(b, SaveImageToDb);
}

}  // namespace vellumark
