// The C interface's database fields (the one object a C host can pass) and
// its declared types and enumerations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/scratch_dir.h"
#include "vellumark/vellumark.h"

namespace vellumark {
namespace {

// Exercises the C interface by moving an image into a SQLite cell and back, then checks the type
// and enumeration tables by lookup alone. The fixture creates the database with the sqlite3
// command line tool and holds a headless control, which the deleter hands to vellumark_destroy.
// Tests open a cell as a field, wrap it in a variant and pass it to a control member by name. What
// the control writes to a field is committed, and the field closed, before a second open reads the
// cell again.
struct ControlDeleter {
  void operator()(vellumark_control* c) const { vellumark_destroy(c); }
};

// Members are built in declaration order, so dir_ has to stand before db_, whose initializer uses
// it. Destruction runs the other way, which destroys the control while the scratch directory
// object still exists.
class CFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second table's name holds a space and a double quote, written doubled as SQL requires.
    // Both image cells start as NULL, so a field opens on an existing row that has no content yet.
    const std::string sql =
        "CREATE TABLE pics(id INTEGER PRIMARY KEY, img BLOB); INSERT INTO pics VALUES (7, NULL);"
        "CREATE TABLE \"odd \"\"name\"(id INTEGER PRIMARY KEY, v BLOB); INSERT INTO \"odd \"\"name\" VALUES (1, NULL);";
    // The script is wrapped in single quotes for the shell, so it can hold double quotes but no
    // single quote. A missing sqlite3 tool gives a nonzero status and stops the test here.
    ASSERT_EQ(std::system(("sqlite3 '" + db_ + "' '" + sql + "'").c_str()), 0);
  }
  // Invokes `name` with `args`, answering the HRESULT and the result as a long.
  vellumark_hresult Call(const char* name, std::vector<vellumark_variant> args, int32_t* answer = nullptr) {
    vellumark_variant r;
    vellumark_error e;
    const vellumark_hresult hr = vellumark_call(control_.get(), name, args.data(), args.size(), &r, &e);
    // The answer is copied out before r is cleared. The type tag picks the union member to read:
    // boolean for a BOOL result, i4 for the rest, so this helper suits only results that fit a
    // long.
    if (answer != nullptr) *answer = r.type == VELLUMARK_VT_BOOL ? r.value.boolean : r.value.i4;
    // Kept in the fixture because e ends with this call; a test can compare the text afterwards.
    message_ = e.message;
    vellumark_variant_clear(&r);
    return hr;
  }
  // The returned variant is a plain copy that shares its string with the entry in strings_. The
  // fixture keeps ownership, so a test must not clear the variant itself. EXPECT is used since
  // ASSERT needs a function returning void.
  vellumark_variant String(const std::string& s) {
    vellumark_variant v;
    EXPECT_EQ(vellumark_variant_set_string(&v, s.c_str(), s.size()), VELLUMARK_S_OK);
    strings_.push_back(v);
    return v;
  }
  void TearDown() override {
    for (vellumark_variant& v : strings_) vellumark_variant_clear(&v);
  }

  ScratchDir dir_;
  std::string db_ = dir_ / "pics.db";
  std::unique_ptr<vellumark_control, ControlDeleter> control_{vellumark_create(80, 60, VELLUMARK_BACKEND_HEADLESS)};
  std::vector<vellumark_variant> strings_;
  std::string message_;
};

TEST_F(CFieldTest, AnImageGoesIntoACellAndComesBackThroughTheDatabaseMembers) {
  ASSERT_EQ(Call("NewImage", {vellumark_variant_short(12), vellumark_variant_short(9), vellumark_variant_short(96),
                              vellumark_variant_long(0x00FF00)}),
            VELLUMARK_S_OK);
  int32_t saved = 0;
  // The path is passed without an extension, and the step below reads green.bmp, so the member has
  // to add the extension for this test to pass.
  ASSERT_EQ(Call("SaveAsBmp", {String(dir_ / "green")}, &saved), VELLUMARK_S_OK);
  // Tested for truth and not against 1, because an automation true is -1.
  ASSERT_TRUE(saved);
  vellumark_error error;
  vellumark_field* cell = vellumark_field_open_sqlite(db_.c_str(), "pics", "img", 7, &error);
  ASSERT_NE(cell, nullptr) << error.message;
  ASSERT_EQ(Call("SaveImageToDb", {String(dir_ / "green.bmp"), vellumark_variant_field(cell)}, &saved), VELLUMARK_S_OK);
  EXPECT_TRUE(saved);
  // The commit comes before the close, and the later load uses a newly opened field, so the image
  // has to come from the database file.
  EXPECT_EQ(vellumark_field_commit(cell), VELLUMARK_S_OK);
  vellumark_field_close(cell);

  // Emptying the control first means the width of 12 checked below can only come from the cell.
  ASSERT_EQ(Call("ClearImage", {}), VELLUMARK_S_OK);
  cell = vellumark_field_open_sqlite(db_.c_str(), "pics", "img", 7, nullptr);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(Call("LoadImageFromDb", {vellumark_variant_field(cell)}), VELLUMARK_S_OK);
  int32_t width = 0;
  ASSERT_EQ(Call("GetWidth", {}, &width), VELLUMARK_S_OK);
  EXPECT_EQ(width, 12);
  vellumark_field_close(cell);

  // A closed field, a pointer that never was one, and no pointer at all are refused, never read.
  int32_t local = 0;
  // The closed field's pointer value is kept in cell on purpose: its type tag says object, so only
  // a check against the open fields can tell it from a live one.
  for (void* object : {static_cast<void*>(cell), static_cast<void*>(&local), static_cast<void*>(nullptr)}) {
    vellumark_variant v = vellumark_variant_empty();
    v.type = VELLUMARK_VT_UNKNOWN;
    v.value.object = object;
    EXPECT_EQ(Call("LoadImageFromDb", {v}), VELLUMARK_DISP_E_BADVARTYPE);
    EXPECT_EQ(message_, "Bad variable type in argument Field");
  }
  vellumark_field_close(reinterpret_cast<vellumark_field*>(&local));  // not a field: ignored
  EXPECT_EQ(vellumark_field_commit(reinterpret_cast<vellumark_field*>(&local)), VELLUMARK_E_POINTER);
}

TEST_F(CFieldTest, MissingCellsAreRefusedAndNamesAreNeverSql) {
  // Each row spoils one part of a good request: file, table, column or row id (SetUp inserts only
  // row 7). The last one puts a statement in the table name, which must fail as an unknown table.
  const struct {
    std::string path, table, column;
    int64_t row;
  } refused[] = {
      {dir_ / "none.db", "pics", "img", 7},
      {db_, "nosuch", "img", 7},
      {db_, "pics", "nosuch", 7},
      {db_, "pics", "img", 8},
      {db_, "pics; DROP TABLE pics", "img", 7},
  };
  for (const auto& r : refused) {
    vellumark_error error;
    EXPECT_EQ(vellumark_field_open_sqlite(r.path.c_str(), r.table.c_str(), r.column.c_str(), r.row, &error), nullptr)
        << r.table;
    EXPECT_EQ(error.code, VELLUMARK_E_FAIL);
    EXPECT_STRNE(error.message, "");
  }
  // Here the name is given raw, with one quote and no SQL escaping; the callee has to do the
  // quoting.
  vellumark_field* odd = vellumark_field_open_sqlite(db_.c_str(), "odd \"name", "v", 1, nullptr);
  EXPECT_NE(odd, nullptr);
  vellumark_field_close(odd);
  vellumark_field* pics = vellumark_field_open_sqlite(db_.c_str(), "pics", "img", 7, nullptr);
  EXPECT_NE(pics, nullptr) << "the table is still there";
  vellumark_field_close(pics);
  // A null path is refused with a null result even when the caller passes no error struct.
  EXPECT_EQ(vellumark_field_open_sqlite(nullptr, "pics", "img", 7, nullptr), nullptr);
}

TEST(CDeclaredTypes, MembersNameTheirDeclaredTypesAndTheEnumerationsTheirValues) {
  // Index -1 asks for the type of a property or of a method's result, and 0 upwards for a
  // parameter. NewImage has four parameters, so index 3 is its last, and 4 and -2 below lie just
  // outside the range.
  const struct {
    const char* member;
    int index;
    const char* type;
  } cases[] = {
      {"Align", -1, "ImageAlign"},      {"BackStyle", -1, "BackStyle"},     {"TiffCompression", -1, "TiffCompression"},
      {"Appearance", -1, "Appearance"}, {"BorderColor", -1, "OLE_COLOR"},   {"NewImage", 3, "OLE_COLOR"},
      {"NewImage", 0, "short"},         {"GetWidth", -1, "long"},           {"LoadImage", -1, "void"},
      {"LoadImage", 0, "string"},       {"LoadImageFromDb", 0, "IUnknown"}, {"Flip", 0, "bool"}};
  for (const auto& c : cases) {
    const char* name = vellumark_member_type_name(vellumark_dispid_of(c.member), c.index);
    ASSERT_NE(name, nullptr) << c.member;
    EXPECT_STREQ(name, c.type) << c.member << " " << c.index;
  }
  EXPECT_EQ(vellumark_member_type_name(vellumark_dispid_of("NewImage"), 4), nullptr);
  EXPECT_EQ(vellumark_member_type_name(vellumark_dispid_of("NewImage"), -2), nullptr);
  EXPECT_EQ(vellumark_member_type_name(9999, -1), nullptr);

  // Values run from 0 to count - 1 and each row names the last: BackStyle has 54 values, so 53 has
  // a name while 54 and -1 have none.
  const struct {
    const char* name;
    size_t count;
    int32_t value;
    const char* valueName;
  } enumerations[] = {{"TiffCompression", 5, 4, "CompressionNone"},
                      {"Appearance", 2, 1, "Style3D"},
                      {"ImageAlign", 8, 7, "BottomRight"},
                      {"BackStyle", 54, 53, "SolidDiamond"}};
  // An ASSERT, because the loop below indexes a table of four rows.
  ASSERT_EQ(vellumark_enum_count(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    vellumark_enum_info info;
    ASSERT_EQ(vellumark_enum_at(i, &info), VELLUMARK_S_OK);
    EXPECT_STREQ(info.name, enumerations[i].name);
    EXPECT_EQ(info.value_count, enumerations[i].count);
    // A GUID in registry form has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
    EXPECT_EQ(std::string(info.guid).size(), 38u);
    EXPECT_STREQ(vellumark_enum_value_name(i, enumerations[i].value), enumerations[i].valueName);
    EXPECT_EQ(vellumark_enum_value_name(i, static_cast<int32_t>(info.value_count)), nullptr);
    EXPECT_EQ(vellumark_enum_value_name(i, -1), nullptr);
  }
  vellumark_enum_info info;
  EXPECT_EQ(vellumark_enum_at(4, &info), VELLUMARK_DISP_E_BADINDEX);
  EXPECT_EQ(vellumark_enum_value_name(4, 0), nullptr);
}

}  // namespace
}  // namespace vellumark
