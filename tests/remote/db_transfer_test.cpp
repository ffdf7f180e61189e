// LoadImageFromDb and SaveImageToDb with fields over a real SQLite file and
// with scripted fields that misbehave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/automation/field.h"
#include "platform/database/sqlite_field.h"
#include "support/remote_fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;

// Output of the sqlite3 program for `sql` on `db`, without the last line end.
std::string Sql(const std::string& db, const std::string& sql) {
  { std::ofstream(db + ".sql") << sql; }
  // The statements arrive on standard input, so their quotes need no escaping for the shell. The
  // path is put between single quotes and must not contain one itself.
  const std::string cmd = "sqlite3 '" + db + "' < '" + db + ".sql'";
  std::string out;
  // If the shell cannot be started the result is an empty string, the same as for a statement that
  // prints nothing.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  // Removes one line end, so the rows of a longer result stay separated by theirs.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Uppercase with two digits a byte, as SQLite's hex() writes it, so that the strings can be
// compared directly: 7 gives "07".
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) std::snprintf(b, sizeof b, "%02X", v), s += b;
  return s;
}

// A field that hands out `data` in chunks of at most `chunk` bytes and
// reports `size` (and fails where told).
class ScriptedField final : public Field {
 public:
  std::vector<uint8_t> data;
  // The marker is not -1 because a test reports -1 as a size of its own.
  int64_t size = -2;  // -2: data.size()
  size_t chunk = 50;
  // Index of the GetChunk call that fails, counted from 0; -1 matches no call.
  int failChunkAt = -1;
  HRESULT appendResult = S_OK;
  int appends = 0;

  HRESULT GetActualSize(int64_t& s) override {
    s = size == -2 ? static_cast<int64_t>(data.size()) : size;
    return S_OK;
  }
  HRESULT GetChunk(int32_t length, Variant& out) override {
    // The counter also advances on the failing call, while the position stays. With 3, three calls
    // deliver, the fourth fails and a fifth would go on where the third ended.
    if (calls_++ == failChunkAt) return E_FAIL;
    // The smallest of what was asked for, the chunk limit and what is left. A caller that asks for
    // more than the limit gets less and has to go by the length it receives.
    const size_t n = std::min({static_cast<size_t>(length), chunk, data.size() - pos_});
    // The end of the data is reported as success with an empty variant. A reader that relies on a
    // larger reported size gets no error code here and has to notice the missing bytes itself.
    if (n == 0) {
      out = Variant();
      return S_OK;
    }
    out = Variant::Bytes(std::vector<uint8_t>(data.begin() + pos_, data.begin() + pos_ + n));
    pos_ += n;
    return S_OK;
  }
  HRESULT AppendChunk(const Variant&) override {
    // Counted before the result is returned, so a refused append counts too.
    ++appends;
    return appendResult;
  }

 private:
  size_t pos_ = 0;
  int calls_ = 0;
};

// An automation object that does not implement Field, to be passed where a field is expected.
class NotAField final : public AutomationObject {};

// TMPDIR points to a scratch folder during each test, so a temporary file left behind shows up in
// Entries(temp_.Path()). The database and the source images are kept in a second folder. The
// control starts with an image 3 pixels wide, and a width of 3 after a load means that this image
// is still there.
class DbTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // The text is copied before setenv, which may invalidate the pointer from getenv. hadTmp_
    // tells a variable that was not set from one that was empty.
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    ::setenv("TMPDIR", temp_.Path().c_str(), 1);
    db_ = files_ / "images.db";
    // Row 1 is a NULL cell and row 2 already holds the bytes 00 01, for the tests that append.
    Sql(db_,
        "CREATE TABLE images(id INTEGER PRIMARY KEY, data BLOB); INSERT INTO images VALUES (1, NULL), (2, "
        "x'0001');");
    WriteImageFile(files_ / "photo.bmp", 80, 60);
    ctrl_ = MakeControl();
    CtrlTestAccess::InstallImage(*ctrl_, FilledBitmap(3, 2, PixelFormat24bppRGB, 0xFF102030));
  }
  void TearDown() override {
    // The control is destroyed while TMPDIR still names the scratch folder; the old setting comes
    // back after that.
    ctrl_.reset();
    if (hadTmp_)
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Opens a new field at each call. A failure is recorded with its error text but does not stop
  // the test, so the result may be null.
  std::shared_ptr<Field> Cell(int64_t row) {
    std::string error;
    auto f = OpenSqliteField(db_, "images", "data", row, error);
    EXPECT_TRUE(f) << error;
    return f;
  }
  int32_t Width() { return Call(*ctrl_, "GetWidth").AsLong(); }
  V Obj(std::shared_ptr<AutomationObject> o) { return V::Object(std::move(o)); }

  ScratchDir temp_, files_;
  std::string db_;
  std::unique_ptr<CVellumarkCtrl> ctrl_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(DbTransferTest, AnImageRoundTripsThroughASqliteCell) {
  const std::vector<uint8_t> file = ReadBytes(files_ / "photo.bmp");
  ASSERT_GT(file.size(), 1000u);  // many chunks
  {
    // The block limits the life of the field. While cell exists the row still reads as NULL; the
    // bytes reach the database when the field goes at the closing brace.
    auto cell = Cell(1);
    EXPECT_TRUE(Call(*ctrl_, "SaveImageToDb", {V::String(files_ / "photo.bmp"), Obj(cell)}).AsBool());
    EXPECT_EQ(Sql(db_, "SELECT data IS NULL FROM images WHERE id = 1"), "1") << "written once, when committed";
  }
  EXPECT_EQ(Sql(db_, "SELECT hex(data) FROM images WHERE id = 1"), Hex(file));
  Call(*ctrl_, "LoadImageFromDb", {Obj(Cell(1))});
  EXPECT_EQ(Width(), 80);
  // The last pixel of the last row; together with the width it shows that the image came back in
  // full.
  EXPECT_EQ(PixelAt(*ctrl_->Image(), 79, 59), GradientPixel(79, 59));
  EXPECT_EQ(Entries(temp_.Path()), "");
}

TEST_F(DbTransferTest, AppendedBytesFollowThePreviousValueExactly) {
  { std::ofstream(files_ / "three.bin", std::ios::binary).write("\0\0\7", 3); }
  auto cell = Cell(2);
  EXPECT_TRUE(Call(*ctrl_, "SaveImageToDb", {V::String(files_ / "three.bin"), Obj(cell)}).AsBool());
  // The field is still alive when the value is read back, so the write has to be committed
  // explicitly here.
  ASSERT_TRUE(CommitSqliteField(*cell));
  EXPECT_EQ(Sql(db_, "SELECT hex(data) FROM images WHERE id = 2"), "0001000007");
}

TEST_F(DbTransferTest, ANullCellIsAnEmptyFileThatDoesNotLoad) {
  // Zero bytes are a transfer that succeeds, so loading goes ahead, fails, and the earlier image
  // is gone. When the transfer itself fails, as with the scripted fields below, the earlier image
  // stays.
  Call(*ctrl_, "LoadImageFromDb", {Obj(Cell(1))});
  EXPECT_FALSE(ctrl_->Image() && ctrl_->Image()->IsValid());
  EXPECT_EQ(Entries(temp_.Path()), "");
}

TEST_F(DbTransferTest, ShortChunksLeaveNoGap) {
  auto field = std::make_shared<ScriptedField>();
  field->data = ReadBytes(files_ / "photo.bmp");
  // Each answer holds at most 7 bytes. If the loader advanced by the length it asked for, the
  // pixels would be displaced and the one at (40, 30) would differ.
  field->chunk = 7;
  Call(*ctrl_, "LoadImageFromDb", {Obj(field)});
  ASSERT_EQ(Width(), 80);
  EXPECT_EQ(PixelAt(*ctrl_->Image(), 40, 30), GradientPixel(40, 30));
}

TEST_F(DbTransferTest, FieldsThatFailLoadNothingAndLeaveNoFile) {
  // A size of -1, a size of 2^40 bytes, an error after three good chunks, and a promise of 100000
  // bytes that the data does not reach. The last two fail when part of the file has already been
  // delivered, which is why the folder is checked as well.
  struct Case {
    const char* what;
    int64_t size;
    int failChunkAt;
  } cases[] = {{"unknown size", -1, -1},
               {"absurd size", int64_t(1) << 40, -1},
               {"chunk fails", -2, 3},
               {"ends before its size", 100000, -1}};
  for (const Case& c : cases) {
    auto field = std::make_shared<ScriptedField>();
    field->data = ReadBytes(files_ / "photo.bmp");
    field->size = c.size;
    field->failChunkAt = c.failChunkAt;
    Call(*ctrl_, "LoadImageFromDb", {Obj(field)});
    EXPECT_EQ(Width(), 3) << c.what;
    EXPECT_EQ(Entries(temp_.Path()), "") << c.what;
  }
  // An object that is no field and an empty variant return without an error and leave the image
  // alone.
  Call(*ctrl_, "LoadImageFromDb", {Obj(std::make_shared<NotAField>())});
  Call(*ctrl_, "LoadImageFromDb", {V()});
  EXPECT_EQ(Width(), 3);
}

TEST_F(DbTransferTest, AnExistingTemporaryFileIsAnAutomationErrorAndStaysAsItWas) {
  { std::ofstream(temp_ / "ZORBTempDbImage") << "someone else's"; }
  // A taken name raises an exception through automation, whereas the failed transfers above return
  // quietly.
  EXPECT_EQ(TryCall(*ctrl_, "LoadImageFromDb", {Obj(Cell(2))}), DISP_E_EXCEPTION);
  // The text written above has 14 bytes; the load neither shortened nor removed a file that it had
  // not created.
  EXPECT_EQ(ReadBytes(temp_ / "ZORBTempDbImage").size(), 14u);
  EXPECT_EQ(Width(), 3);
}

TEST_F(DbTransferTest, SaveAnswersFalseWithoutTouchingTheField) {
  auto field = std::make_shared<ScriptedField>();
  EXPECT_FALSE(Call(*ctrl_, "SaveImageToDb", {V::String(files_ / "missing.bmp"), Obj(field)}).AsBool());
  EXPECT_FALSE(Call(*ctrl_, "SaveImageToDb", {V::String(""), Obj(field)}).AsBool());
  // Both calls above were given this field, so the missing file and the empty path were noticed
  // before the first append.
  EXPECT_EQ(field->appends, 0);
  EXPECT_FALSE(
      Call(*ctrl_, "SaveImageToDb", {V::String(files_ / "photo.bmp"), Obj(std::make_shared<NotAField>())}).AsBool());
  field->appendResult = E_FAIL;
  EXPECT_FALSE(Call(*ctrl_, "SaveImageToDb", {V::String(files_ / "photo.bmp"), Obj(field)}).AsBool());
  // The first refusal ends the transfer, although the file needs many chunks.
  EXPECT_EQ(field->appends, 1);
}

TEST(SqliteField, RefusesMissingCellsAndQuotesNames) {
  ScratchDir dir;
  const std::string db = dir / "t.db";
  // SQL doubles a quote inside a quoted name, so the table is really called odd "name. The calls
  // below pass that plain form, and quoting it is left to OpenSqliteField.
  Sql(db, "CREATE TABLE \"odd \"\"name\"(v BLOB); INSERT INTO \"odd \"\"name\" VALUES (x'41');");
  std::string error;
  EXPECT_FALSE(OpenSqliteField(dir / "none.db", "t", "v", 1, error));
  // The whole text counts as one table name, and the database has no table called that.
  EXPECT_FALSE(OpenSqliteField(db, "images; DROP TABLE x", "v", 1, error));
  EXPECT_FALSE(OpenSqliteField(db, "odd \"name", "v", 2, error)) << "no such row";
  // A quoted name of no column is no column, not a string literal.
  EXPECT_FALSE(OpenSqliteField(db, "odd \"name", "nosuch", 1, error)) << "no such column";
  EXPECT_NE(error.find("nosuch"), std::string::npos) << error;
  auto f = OpenSqliteField(db, "odd \"name", "v", 1, error);
  ASSERT_TRUE(f) << error;
  Variant chunk;
  ASSERT_EQ(f->GetChunk(50, chunk), S_OK);
  EXPECT_EQ(chunk.AsBytes(), (std::vector<uint8_t>{'A'}));
  // Chunks have to be byte variants; a string is refused as a type mismatch and not converted.
  EXPECT_EQ(f->AppendChunk(Variant::String("x")), DISP_E_TYPEMISMATCH);
}

}  // namespace
}  // namespace vellumark
