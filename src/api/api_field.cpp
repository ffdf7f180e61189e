// C interface: database fields over a SQLite cell, passed to the database
// members as VT_UNKNOWN arguments.
#include <mutex>
#include <set>

#include "api/api_support.h"
#include "platform/database/sqlite_field.h"

using namespace vellumark;
using namespace vellumark::api;

struct vellumark_field {
  std::shared_ptr<Field> Cell;
};

namespace {

// The handles open now: an argument is used as a field only when it is one.
std::mutex& OpenFieldsMutex() {
  static std::mutex m;
  return m;
}
std::set<const void*>& OpenFields() {
  static std::set<const void*> open;
  return open;
}

}  // namespace

namespace vellumark::api {

std::shared_ptr<AutomationObject> FieldObject(const void* handle) {
  std::lock_guard<std::mutex> lock(OpenFieldsMutex());
  if (handle == nullptr || OpenFields().count(handle) == 0) return nullptr;
  return static_cast<const vellumark_field*>(handle)->Cell;
}

}  // namespace vellumark::api

extern "C" {

vellumark_field* vellumark_field_open_sqlite(const char* path, const char* table, const char* column, int64_t rowid,
                                             vellumark_error* error) noexcept {
  if (path == nullptr || table == nullptr || column == nullptr) {
    Fail(error, E_POINTER, "Invalid pointer");
    return nullptr;
  }
  vellumark_field* handle = nullptr;
  Guarded(error, [&] {
    std::string why;
    std::shared_ptr<Field> cell = OpenSqliteField(path, table, column, rowid, why);
    if (!cell) return Fail(error, E_FAIL, why);
    auto made = std::make_unique<vellumark_field>(vellumark_field{std::move(cell)});
    std::lock_guard<std::mutex> lock(OpenFieldsMutex());
    OpenFields().insert(made.get());
    handle = made.release();
    ClearError(error);
    return S_OK;
  });
  return handle;
}

vellumark_hresult vellumark_field_commit(vellumark_field* field) noexcept {
  if (FieldObject(field) == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] { return CommitSqliteField(*field->Cell) ? S_OK : E_FAIL; });
}

void vellumark_field_close(vellumark_field* field) noexcept {
  if (field == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(OpenFieldsMutex());
    if (OpenFields().erase(field) == 0) return;  // not an open field: nothing of ours to free
  }
  try {
    delete field;  // the cell commits what was appended as it goes
  } catch (...) {
    // A failed commit leaves the cell as it was.
  }
}

}  // extern "C"
