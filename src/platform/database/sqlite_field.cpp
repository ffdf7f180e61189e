// The SQLite field: reads through an incremental BLOB handle, appends
// buffered and written with one UPDATE.
#include "platform/database/sqlite_field.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace vellumark {

namespace {

// Gives access to one cell of a SQLite table as a Field that owns its database connection.
// OpenSqliteField proves that the cell exists before it builds the field. Reads open a blob handle
// on first use and advance a position through it, while appends collect in memory and stay
// invisible to reads until Commit. Commit closes the reader, joins the stored value and the
// pending bytes in one transaction, and leaves the next read to start again at byte 0.
struct DbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct BlobDeleter {
  void operator()(sqlite3_blob* b) const { sqlite3_blob_close(b); }
};
using Db = std::unique_ptr<sqlite3, DbDeleter>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;
using Blob = std::unique_ptr<sqlite3_blob, BlobDeleter>;

// Table and column names enter SQL text as quoted identifiers only.
std::string QuotedIdentifier(const std::string& name) {
  // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

class SqliteField final : public Field {
 public:
  SqliteField(Db db, std::string table, std::string column, int64_t rowid)
      : db_(std::move(db)), table_(std::move(table)), column_(std::move(column)), rowid_(rowid) {}
  // Runs while the connection is still open, since members are destroyed after this body. The
  // result is dropped; callers who need it use CommitSqliteField first.
  ~SqliteField() override { Commit(); }

  HRESULT GetActualSize(int64_t& size) override {
    if (!OpenReader()) return E_FAIL;
    size = blob_ ? sqlite3_blob_bytes(blob_.get()) : 0;
    return S_OK;
  }

  HRESULT GetChunk(int32_t length, Variant& chunk) override {
    if (length < 0) return E_INVALIDARG;
    if (!OpenReader()) return E_FAIL;
    const int64_t total = blob_ ? sqlite3_blob_bytes(blob_.get()) : 0;
    // A 10-byte value read with length 4 yields 4, 4 and 2 bytes, then an empty Variant. A NULL
    // cell has a total of 0 and yields the empty Variant at once.
    const int64_t n = std::min<int64_t>(length, total - readPos_);
    if (n <= 0) {
      chunk = Variant();
      return S_OK;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (sqlite3_blob_read(blob_.get(), bytes.data(), static_cast<int>(n), static_cast<int>(readPos_)) != SQLITE_OK)
      return E_FAIL;
    readPos_ += n;
    chunk = Variant::Bytes(std::move(bytes));
    return S_OK;
  }

  HRESULT AppendChunk(const Variant& data) override {
    if (data.Type() != VT_BYTEARRAY) return DISP_E_TYPEMISMATCH;
    const std::vector<uint8_t>& bytes = data.AsBytes();
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    hasPending_ = true;
    return S_OK;
  }

  bool Commit() {
    if (!hasPending_) return true;
    // Updating the row would expire an open blob handle, so the reader is closed first.
    blob_.reset();
    readerOpen_ = false;
    const std::string select =
        "SELECT " + QuotedIdentifier(column_) + " FROM " + QuotedIdentifier(table_) + " WHERE rowid = ?1";
    const std::string update =
        "UPDATE " + QuotedIdentifier(table_) + " SET " + QuotedIdentifier(column_) + " = ?1 WHERE rowid = ?2";
    // Takes the write lock before the SELECT, so no other connection can change the cell between
    // reading and updating it.
    if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = false;
    {
      // Both statements are finalized at the end of this block, before COMMIT or ROLLBACK runs.
      Stmt read = Prepare(select), write = Prepare(update);
      if (read && write) {
        sqlite3_bind_int64(read.get(), 1, rowid_);
        if (sqlite3_step(read.get()) == SQLITE_ROW) {
          // The previous value stays in front of what was appended.
          const auto* old = static_cast<const uint8_t*>(sqlite3_column_blob(read.get(), 0));
          // A NULL or zero-length value gives a null pointer and 0 bytes, so the result is just
          // the pending data. With 3 stored and 2 pending bytes, 5 are written.
          std::vector<uint8_t> value(old, old + sqlite3_column_bytes(read.get(), 0));
          value.insert(value.end(), pending_.begin(), pending_.end());
          sqlite3_bind_blob64(write.get(), 1, value.data(), value.size(), SQLITE_TRANSIENT);
          sqlite3_bind_int64(write.get(), 2, rowid_);
          ok = sqlite3_step(write.get()) == SQLITE_DONE && sqlite3_changes(db_.get()) == 1;
        }
      }
    }
    ok = sqlite3_exec(db_.get(), ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    // After a failure the pending bytes stay, so a later Commit tries them again.
    if (ok) {
      pending_.clear();
      hasPending_ = false;
    }
    return ok;
  }

 private:
  Stmt Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr);
    return Stmt(s);
  }

  // The value is read through an incremental handle; a NULL value has none.
  bool OpenReader() {
    if (readerOpen_) return true;
    // The type is asked first because a blob handle cannot be opened on NULL. NULL counts as an
    // open reader without a handle, while integers and reals are refused.
    Stmt type = Prepare("SELECT typeof(" + QuotedIdentifier(column_) + ") FROM " + QuotedIdentifier(table_) +
                        " WHERE rowid = ?1");
    if (!type) return false;
    sqlite3_bind_int64(type.get(), 1, rowid_);
    if (sqlite3_step(type.get()) != SQLITE_ROW) return false;
    const std::string kind = reinterpret_cast<const char*>(sqlite3_column_text(type.get(), 0));
    if (kind != "null") {
      if (kind != "blob" && kind != "text") return false;
      sqlite3_blob* b = nullptr;
      if (sqlite3_blob_open(db_.get(), "main", table_.c_str(), column_.c_str(), rowid_, 0, &b) != SQLITE_OK) {
        sqlite3_blob_close(b);
        return false;
      }
      blob_.reset(b);
    }
    readPos_ = 0;
    readerOpen_ = true;
    return true;
  }

  // Declared before blob_, so the blob handle is closed before the connection.
  Db db_;
  std::string table_, column_;
  int64_t rowid_;
  Blob blob_;
  bool readerOpen_ = false;
  int64_t readPos_ = 0;
  std::vector<uint8_t> pending_;
  bool hasPending_ = false;
};

}  // namespace

std::shared_ptr<Field> OpenSqliteField(const std::string& path, const std::string& table, const std::string& column,
                                       int64_t rowid, std::string& error) {
  sqlite3* raw = nullptr;
  // Without the create flag a missing file is an error rather than a new database.
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must be closed too; raw is
  // null only when none could be allocated.
  Db db(raw);
  if (rc != SQLITE_OK) {
    error = "cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return nullptr;
  }
  sqlite3_busy_timeout(db.get(), 5000);
  // A double-quoted name that names no column would otherwise be read as a
  // string literal (SQLite's compatibility rule), and a misspelt column
  // would open as a cell holding its own name.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Preparing this finds a missing table or column, and stepping it finds a missing row.
  const std::string sql =
      "SELECT " + QuotedIdentifier(column) + " FROM " + QuotedIdentifier(table) + " WHERE rowid = ?1";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db.get());
    sqlite3_finalize(s);
    return nullptr;
  }
  Stmt stmt(s);
  sqlite3_bind_int64(stmt.get(), 1, rowid);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
    error = "no row " + std::to_string(rowid) + " in " + table;
    return nullptr;
  }
  stmt.reset();
  return std::make_shared<SqliteField>(std::move(db), table, column, rowid);
}

bool CommitSqliteField(Field& field) {
  // A Field of another kind gives a null pointer, and the result is false.
  auto* f = dynamic_cast<SqliteField*>(&field);
  return f && f->Commit();
}

}  // namespace vellumark
