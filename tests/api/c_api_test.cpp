// The C interface as a host uses it: members by name and DISPID, refused
// calls, events, painting and input, persistence, variants.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "support/scratch_dir.h"
#include "vellumark/vellumark.h"

namespace vellumark {
namespace {

// Drives headless controls through the C functions as a host program would and checks the result
// codes, variants, error records, painted bytes and events that come back. ControlPtr destroys a
// control at the end of its scope, CString owns a string argument, and CallLong turns a member's
// answer into a plain integer for comparison. Reading pixels with GetPixelColor needs
// vellumark_update first, since it sees only what was last painted. Variants, property lists and
// streams handed out by the interface go back through its own release functions.
struct ControlDeleter {
  void operator()(vellumark_control* c) const { vellumark_destroy(c); }
};
using ControlPtr = std::unique_ptr<vellumark_control, ControlDeleter>;

// The caller owns the control. If creation is refused the pointer is null, and unique_ptr then
// skips the deleter.
ControlPtr Make(int width = 200, int height = 150) {
  return ControlPtr(vellumark_create(width, height, VELLUMARK_BACKEND_HEADLESS));
}

// A string variant released at the end of the scope.
struct CString {
  // Tests copy this variant into argument arrays and case tables without copying the text, so the
  // CString must outlive those copies and they must not be cleared.
  vellumark_variant v = vellumark_variant_empty();
  explicit CString(const std::string& s) { EXPECT_EQ(vellumark_variant_set_string(&v, s.data(), s.size()), 0); }
  ~CString() { vellumark_variant_clear(&v); }
};

// Calls a member and converts its answer to a long, so one helper serves results of differing
// types: an empty answer becomes 0. Failures are recorded with EXPECT, so the test carries on with
// whatever value came out.
int32_t CallLong(vellumark_control* c, const char* name, std::vector<vellumark_variant> args = {}) {
  vellumark_variant r;
  vellumark_error e;
  EXPECT_EQ(vellumark_call(c, name, args.data(), args.size(), &r, &e), VELLUMARK_S_OK) << name << ": " << e.message;
  vellumark_variant l;
  EXPECT_EQ(vellumark_variant_convert(&r, VELLUMARK_VT_I4, &l), VELLUMARK_S_OK);
  // The raw answer may own a string or bytes and is released; the converted long owns nothing.
  vellumark_variant_clear(&r);
  return l.value.i4;
}

// NewImage W x H in `color` (0x00BBGGRR).
void NewImage(vellumark_control* c, int16_t w, int16_t h, uint32_t color) {
  const vellumark_variant args[] = {vellumark_variant_short(w), vellumark_variant_short(h), vellumark_variant_short(96),
                                    vellumark_variant_long(static_cast<int32_t>(color))};
  // ASSERT returns from this helper only, so the calling test still runs on after a failure here.
  ASSERT_EQ(vellumark_call(c, "NewImage", args, 4, nullptr, nullptr), VELLUMARK_S_OK);
}

TEST(CApi, MembersByNameAndDispidDriveOneControl) {
  ScratchDir dir;
  ControlPtr c = Make();
  ASSERT_TRUE(c);
  NewImage(c.get(), 30, 20, 0x0000FF);
  CString path(dir / "red");
  vellumark_variant saved;
  ASSERT_EQ(vellumark_call(c.get(), "SaveAsPng", &path.v, 1, &saved, nullptr), VELLUMARK_S_OK);
  EXPECT_EQ(saved.type, VELLUMARK_VT_BOOL);
  // True is 1 in this field, although converting a boolean variant to a long gives -1.
  EXPECT_EQ(saved.value.boolean, 1);

  ControlPtr other = Make();
  // The image was saved under the bare name "red", so finding it here shows that SaveAsPng added
  // the extension.
  CString file(dir / "red.png");
  const vellumark_dispid load = vellumark_dispid_of("loadimage");  // names are case-insensitive
  ASSERT_NE(load, VELLUMARK_DISPID_UNKNOWN);
  EXPECT_STREQ(vellumark_member_name(load), "LoadImage");
  ASSERT_EQ(vellumark_invoke(other.get(), load, VELLUMARK_INVOKE_METHOD, &file.v, 1, nullptr, nullptr), VELLUMARK_S_OK);
  EXPECT_EQ(CallLong(other.get(), "GetWidth"), 30);
  // GetPixelColor reads the window as last painted: the image sits in the middle.
  const std::vector<vellumark_variant> middle = {vellumark_variant_long(100), vellumark_variant_long(75)};
  // The 30 x 20 image centred in 200 x 150 covers x 85 to 114 and y 65 to 84, so (100, 75) lies
  // inside it. The repaint after Invert is needed for the same reason as this one: without it the
  // old red would be read again.
  vellumark_update(other.get());
  EXPECT_EQ(CallLong(other.get(), "GetPixelColor", middle), 0x0000FF);
  EXPECT_EQ(CallLong(other.get(), "Invert"), 0);  // an effect answers nothing: empty, converted to 0
  vellumark_update(other.get());
  // Inverting 0x0000FF flips all 24 bits, which gives 0xFFFF00, cyan in BBGGRR order.
  EXPECT_EQ(CallLong(other.get(), "GetPixelColor", middle), 0xFFFF00);

  // Properties: written with put, read with get; arguments are converted.
  const vellumark_variant seven = vellumark_variant_double(7.0);
  ASSERT_EQ(vellumark_put(other.get(), "Align", &seven, nullptr), VELLUMARK_S_OK);
  vellumark_variant align;
  ASSERT_EQ(vellumark_invoke_name(other.get(), "Align", VELLUMARK_INVOKE_PROPERTYGET, nullptr, 0, &align, nullptr),
            VELLUMARK_S_OK);
  EXPECT_EQ(align.type, VELLUMARK_VT_I4);  // ImageAlign travels as a long
  EXPECT_EQ(align.value.i4, 7);
}

TEST(CApi, RefusedCallsAnswerTheirHresultArgumentAndMessage) {
  ControlPtr c = Make();
  const vellumark_variant two[] = {vellumark_variant_short(1), vellumark_variant_short(2)};
  CString word("wide");
  const vellumark_variant mismatch[] = {word.v, vellumark_variant_short(2)};
  // 70000 is above 32767, the largest value of the 16-bit parameter Vertical.
  const vellumark_variant overflow[] = {vellumark_variant_short(1), vellumark_variant_long(70000)};
  vellumark_variant object = vellumark_variant_empty();
  object.type = VELLUMARK_VT_UNKNOWN;
  const vellumark_variant objects[] = {object, vellumark_variant_short(2)};
  // arg is the zero-based position of the refused argument, or -1 when the refusal concerns the
  // call as a whole.
  struct Case {
    const char* name;
    const vellumark_variant* args;
    size_t argc;
    vellumark_hresult code;
    int arg;
    const char* message;
  } cases[] = {
      {"NoSuchMember", two, 2, VELLUMARK_DISP_E_UNKNOWNNAME, -1, "Unknown name"},
      {"BlurGauss", two, 1, VELLUMARK_DISP_E_BADPARAMCOUNT, -1, "Invalid number of parameters"},
      {"BlurGauss", mismatch, 2, VELLUMARK_DISP_E_TYPEMISMATCH, 0, "Type mismatch in argument Horizontal"},
      {"BlurGauss", overflow, 2, VELLUMARK_DISP_E_OVERFLOW, 1, "Out of present range in argument Vertical"},
      {"BlurGauss", objects, 2, VELLUMARK_DISP_E_BADVARTYPE, 0, "Bad variable type in argument Horizontal"},
      {"BlurGauss", nullptr, 2, VELLUMARK_E_POINTER, -1, "Invalid pointer"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    // Starts with a value in it, so the check below proves that a refused call resets the result.
    vellumark_variant result = vellumark_variant_long(99);
    vellumark_error e;
    EXPECT_EQ(vellumark_call(c.get(), k.name, k.args, k.argc, &result, &e), k.code);
    EXPECT_EQ(e.code, k.code);
    EXPECT_EQ(e.arg_index, k.arg);
    EXPECT_STREQ(e.message, k.message);
    EXPECT_EQ(result.type, VELLUMARK_VT_EMPTY);  // no stale answer on failure
  }
  // An unknown number gets a different code from an unknown name, which is refused with
  // DISP_E_UNKNOWNNAME above.
  EXPECT_EQ(vellumark_invoke(c.get(), 9999, VELLUMARK_INVOKE_METHOD, nullptr, 0, nullptr, nullptr),
            VELLUMARK_DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(vellumark_call(nullptr, "Invert", nullptr, 0, nullptr, nullptr), VELLUMARK_E_POINTER);
  EXPECT_EQ(vellumark_dispid_of(nullptr), VELLUMARK_DISPID_UNKNOWN);
  EXPECT_EQ(vellumark_member_name(9999), nullptr);
  // A property cannot be written with a method call's arguments.
  const vellumark_variant none = vellumark_variant_empty();
  // Only the refusal is checked, not its code: the put arrives with an argument count of 0, so
  // there is no value to store.
  EXPECT_NE(vellumark_invoke_name(c.get(), "Align", VELLUMARK_INVOKE_PROPERTYPUT, &none, 0, nullptr, nullptr),
            VELLUMARK_S_OK);
}

TEST(CApi, MembersDescribeThemselves) {
  const size_t count = vellumark_member_count();
  ASSERT_GT(count, 200u);
  for (size_t i = 0; i < count; ++i) {
    vellumark_member_info m;
    ASSERT_EQ(vellumark_member_at(i, &m), VELLUMARK_S_OK);
    // Looking the name up must lead back to the same id, so no two members can share a name. Later
    // lookups take m.id, because the position i is just an enumeration index.
    EXPECT_EQ(vellumark_dispid_of(m.name), m.id) << m.name;
    for (size_t p = 0; p < m.param_count; ++p) {
      vellumark_param_info a;
      ASSERT_EQ(vellumark_member_param(m.id, p, &a), VELLUMARK_S_OK);
      EXPECT_NE(a.name, nullptr);
    }
  }
  vellumark_member_info blur;
  ASSERT_EQ(vellumark_member_info_of(vellumark_dispid_of("BlurGauss"), &blur), VELLUMARK_S_OK);
  EXPECT_EQ(blur.is_property, 0);
  EXPECT_EQ(blur.result, VELLUMARK_VT_EMPTY);
  EXPECT_EQ(blur.param_count, 2u);
  EXPECT_STRNE(blur.help, "");
  vellumark_param_info vertical;
  ASSERT_EQ(vellumark_member_param(blur.id, 1, &vertical), VELLUMARK_S_OK);
  EXPECT_STREQ(vertical.name, "Vertical");
  // The 16-bit type declared here is what makes 70000 overflow in the refused-calls test, and
  // index 1 is the arg_index reported there.
  EXPECT_EQ(vertical.type, VELLUMARK_VT_I2);
  vellumark_member_info align;
  ASSERT_EQ(vellumark_member_info_of(vellumark_dispid_of("Align"), &align), VELLUMARK_S_OK);
  EXPECT_EQ(align.is_property, 1);
  EXPECT_EQ(align.result, VELLUMARK_VT_I4);

  // Valid positions end at count - 1, and the two parameters of BlurGauss are 0 and 1, so count
  // and 2 are the first values out of range.
  EXPECT_EQ(vellumark_member_at(count, &blur), VELLUMARK_DISP_E_BADINDEX);
  EXPECT_EQ(vellumark_member_param(blur.id, 2, &vertical), VELLUMARK_DISP_E_BADINDEX);
  EXPECT_EQ(vellumark_member_info_of(9999, &blur), VELLUMARK_DISP_E_MEMBERNOTFOUND);
}

TEST(CApi, CreateRefusesSizesOutsideTheLimitsAndUnknownBackends) {
  // Each pair breaks one bound and keeps the other side at a valid 10, so a missing check on
  // either width or height shows on its own.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {VELLUMARK_MAX_SIZE + 1, 10}, {10, VELLUMARK_MAX_SIZE + 1}})
    EXPECT_EQ(vellumark_create(w, h, VELLUMARK_BACKEND_HEADLESS), nullptr) << w << "x" << h;
  EXPECT_EQ(vellumark_create(10, 10, static_cast<vellumark_backend>(7)), nullptr);
  // 1 x 1 is the smallest size accepted.
  ControlPtr c = Make(1, 1);
  EXPECT_TRUE(c);
  EXPECT_EQ(vellumark_gtk_window(c.get()), nullptr);  // headless
  EXPECT_EQ(vellumark_gtk_box(c.get()), nullptr);
  int notAWidget = 0;
  EXPECT_EQ(vellumark_gtk_place_in(c.get(), &notAWidget), VELLUMARK_E_INVALIDARG);
  // Destroying null must do nothing; reaching the end of the test is the check.
  vellumark_destroy(nullptr);
}

// Passed to the handler as its user pointer, so it must stay alive as long as the handler is
// registered. The control is borrowed, not owned.
struct Recorded {
  std::vector<std::string> lines;
  vellumark_control* control = nullptr;
};

// Writes one event as a line: id, name, each argument as text, then the image width after a bar,
// for example "-605 MouseDown 1 1 5 6 | 12".
void Record(void* user, vellumark_dispid id, const char* name, const vellumark_variant* args, size_t argc) {
  auto* r = static_cast<Recorded*>(user);
  std::string line = std::to_string(id) + " " + name;
  for (size_t i = 0; i < argc; ++i) {
    vellumark_variant s;
    vellumark_variant_convert(&args[i], VELLUMARK_VT_BSTR, &s);
    line += std::string(" ") + s.value.str.data;
    // Only the converted copy is released; args belong to the caller of the handler.
    vellumark_variant_clear(&s);
  }
  // Re-entering the control from its event is allowed.
  vellumark_variant w;
  vellumark_call(r->control, "GetWidth", nullptr, 0, &w, nullptr);
  line += " | " + std::to_string(w.value.i4);
  r->lines.push_back(line);
}

TEST(CApi, MouseInputFiresTheStockEventsToTheCallback) {
  ControlPtr c = Make();
  NewImage(c.get(), 12, 10, 0);
  Recorded r{{}, c.get()};
  ASSERT_EQ(vellumark_set_event_handler(c.get(), Record, &r), VELLUMARK_S_OK);
  EXPECT_EQ(vellumark_mouse(c.get(), VELLUMARK_MOUSE_LBUTTON_DOWN, 5, 6, VELLUMARK_KEY_LBUTTON | VELLUMARK_KEY_SHIFT),
            VELLUMARK_S_OK);
  EXPECT_EQ(vellumark_mouse(c.get(), VELLUMARK_MOUSE_MOVE, 7, 8, VELLUMARK_KEY_LBUTTON), VELLUMARK_S_OK);
  EXPECT_EQ(vellumark_mouse(c.get(), VELLUMARK_MOUSE_LBUTTON_UP, 7, 8, 0), VELLUMARK_S_OK);
  // MouseUp still reports button 1 although its key flags were 0, so the button comes from the
  // message and not from the flags. Click follows MouseUp and carries no arguments.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"-605 MouseDown 1 1 5 6 | 12", "-606 MouseMove 1 0 7 8 | 12",
                                               "-607 MouseUp 1 0 7 8 | 12", "-600 Click | 12"}));
  EXPECT_EQ(vellumark_mouse(c.get(), static_cast<vellumark_mouse_message>(8), 0, 0, 0), VELLUMARK_E_INVALIDARG);
  // Removed: no more calls.
  vellumark_set_event_handler(c.get(), nullptr, nullptr);
  vellumark_mouse(c.get(), VELLUMARK_MOUSE_MOVE, 1, 1, 0);
  // Still the four lines from before: neither the refused message nor the move after removal added
  // one.
  EXPECT_EQ(r.lines.size(), 4u);
}

TEST(CApi, PaintCopiesTheClientAreaIntoTheCallersBuffer) {
  ControlPtr c = Make(40, 30);
  NewImage(c.get(), 40, 30, 0x00FF8040);  // fills the client area: B 0xFF, G 0x80, R 0x40
  int w = 0, h = 0;
  ASSERT_EQ(vellumark_client_size(c.get(), &w, &h), VELLUMARK_S_OK);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);

  // A buffer narrower and shorter than the client area, with padding: only
  // the common part is written.
  const int bw = 10, bh = 5, stride = 48;
  // Each row has 10 * 4 = 40 bytes of pixels and 8 of padding. The filler 0xAB differs from all
  // three colour bytes, so any write past the pixels is visible.
  std::vector<uint8_t> buf(stride * bh, 0xAB);
  ASSERT_EQ(vellumark_paint(c.get(), buf.data(), bw, bh, stride), VELLUMARK_S_OK);
  for (int y = 0; y < bh; ++y) {
    const uint8_t* row = buf.data() + y * stride;
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0x80);
    EXPECT_EQ(row[2], 0x40);
    // Offset 38 is the red byte of the last pixel, x = 9: 9 * 4 + 2.
    EXPECT_EQ(row[bw * 4 - 2], 0x40);
    EXPECT_EQ(row[bw * 4], 0xAB) << "padding written in row " << y;
  }
  // A stride of 39 cannot hold the 40 bytes of a row.
  EXPECT_EQ(vellumark_paint(c.get(), buf.data(), bw, bh, bw * 4 - 1), VELLUMARK_E_INVALIDARG);
  EXPECT_EQ(vellumark_paint(c.get(), nullptr, bw, bh, stride), VELLUMARK_E_POINTER);
  // With an area of zero there is nothing to copy, so a null buffer is accepted.
  EXPECT_EQ(vellumark_paint(c.get(), nullptr, 0, 0, 0), VELLUMARK_S_OK);

  ASSERT_EQ(vellumark_resize(c.get(), 25, 20), VELLUMARK_S_OK);
  vellumark_client_size(c.get(), &w, &h);
  // Folds both sizes into one number, 25020, so a single comparison covers them.
  EXPECT_EQ(w * 1000 + h, 25 * 1000 + 20);
  EXPECT_EQ(vellumark_resize(c.get(), 0, 20), VELLUMARK_E_INVALIDARG);
}

TEST(CApi, ScrollBarsFollowScrollAndWheelInput) {
  ControlPtr c = Make(100, 80);
  NewImage(c.get(), 400, 300, 0);  // larger than the window: both bars shown
  vellumark_update(c.get());
  vellumark_scroll_info v{};
  ASSERT_EQ(vellumark_scroll_bar(c.get(), VELLUMARK_SCROLL_VERT, &v), VELLUMARK_S_OK);
  ASSERT_EQ(v.visible, 1);
  // Positions are only compared with one another, so the test does not depend on how far a line or
  // a wheel notch scrolls.
  const int centred = v.pos;
  ASSERT_EQ(vellumark_scroll(c.get(), VELLUMARK_SCROLL_VERT, VELLUMARK_SCROLL_LINE_FORWARD, 0), VELLUMARK_S_OK);
  vellumark_scroll_bar(c.get(), VELLUMARK_SCROLL_VERT, &v);
  const int afterLine = v.pos;
  EXPECT_GT(afterLine, centred);
  // 120 units make one wheel notch.
  ASSERT_EQ(vellumark_wheel(c.get(), -120, 0, 10, 10), VELLUMARK_S_OK);  // towards the user: down
  vellumark_scroll_bar(c.get(), VELLUMARK_SCROLL_VERT, &v);
  EXPECT_GT(v.pos, afterLine);
  EXPECT_EQ(vellumark_scroll(c.get(), VELLUMARK_SCROLL_VERT, static_cast<vellumark_scroll_code>(9), 0),
            VELLUMARK_E_INVALIDARG);
  EXPECT_EQ(vellumark_scroll_bar(c.get(), static_cast<vellumark_scroll_bar_id>(2), &v), VELLUMARK_E_INVALIDARG);
}

TEST(CApi, PropertiesSurviveABagAndAStream) {
  ControlPtr a = Make();
  const vellumark_variant align = vellumark_variant_short(7), quality = vellumark_variant_long(55);
  vellumark_put(a.get(), "Align", &align, nullptr);
  vellumark_put(a.get(), "JpgQuality", &quality, nullptr);

  vellumark_property* props = nullptr;
  size_t count = 0;
  ASSERT_EQ(vellumark_save_properties(a.get(), &props, &count), VELLUMARK_S_OK);
  ASSERT_GT(count, 2u);
  // This copies the entries but not the names and strings they point to, which still belong to
  // props. That is why props is freed only after the load below, and why the extra entry goes into
  // this vector and not into the list that is freed.
  std::vector<vellumark_property> loaded(props, props + count);
  // Unknown names are ignored.
  vellumark_property extra{const_cast<char*>("NoSuchProperty"), vellumark_variant_short(1)};
  loaded.push_back(extra);
  ControlPtr b = Make();
  ASSERT_EQ(vellumark_load_properties(b.get(), loaded.data(), loaded.size()), VELLUMARK_S_OK);
  vellumark_properties_free(props, count);
  EXPECT_EQ(CallLong(b.get(), "Align"), 7);
  EXPECT_EQ(CallLong(b.get(), "JpgQuality"), 55);

  uint8_t* stream = nullptr;
  size_t size = 0;
  ASSERT_EQ(vellumark_save_stream(a.get(), &stream, &size), VELLUMARK_S_OK);
  ControlPtr d = Make();
  ASSERT_EQ(vellumark_load_stream(d.get(), stream, size), VELLUMARK_S_OK);
  EXPECT_EQ(CallLong(d.get(), "JpgQuality"), 55);
  // A cut stream: what is missing takes its default.
  ASSERT_EQ(vellumark_load_stream(d.get(), stream, 3), VELLUMARK_S_OK);
  // d held 7 from the full stream, so the missing value is reset to that of a fresh control
  // instead of being left alone. The next check rules out that 7 is the default itself.
  EXPECT_EQ(CallLong(d.get(), "Align"), CallLong(Make().get(), "Align"));
  EXPECT_NE(CallLong(d.get(), "Align"), 7);
  vellumark_bytes_free(stream);
  EXPECT_EQ(vellumark_load_properties(d.get(), nullptr, 1), VELLUMARK_E_POINTER);
}

TEST(CApi, VariantsConvertWithTheAutomationRules) {
  CString twelve("12"), word("x");
  struct Case {
    vellumark_variant in;
    vellumark_vartype to;
    vellumark_hresult hr;
    int32_t expected;  // as a long, for the integer targets
  } cases[] = {
      {twelve.v, VELLUMARK_VT_I2, VELLUMARK_S_OK, 12},
      {vellumark_variant_double(2.5), VELLUMARK_VT_I4, VELLUMARK_S_OK, 2},  // half to even
      {vellumark_variant_double(3.5), VELLUMARK_VT_I4, VELLUMARK_S_OK, 4},
      {vellumark_variant_bool(1), VELLUMARK_VT_I4, VELLUMARK_S_OK, -1},
      {vellumark_variant_long(70000), VELLUMARK_VT_I2, VELLUMARK_DISP_E_OVERFLOW, 0},
      {word.v, VELLUMARK_VT_I4, VELLUMARK_DISP_E_TYPEMISMATCH, 0},
  };
  // Each output starts as 123, so the check for an empty type shows that a failed conversion
  // clears it.
  for (const Case& k : cases) {
    vellumark_variant out = vellumark_variant_long(123);
    EXPECT_EQ(vellumark_variant_convert(&k.in, k.to, &out), k.hr);
    if (k.hr != VELLUMARK_S_OK) {
      EXPECT_EQ(out.type, VELLUMARK_VT_EMPTY);
      continue;
    }
    EXPECT_EQ(out.type, k.to);
    // The value is read through the field that matches the target type, i2 for a short and i4 for
    // a long.
    EXPECT_EQ(k.to == VELLUMARK_VT_I2 ? out.value.i2 : out.value.i4, k.expected);
  }
  // Strings and bytes keep embedded NULs and their length.
  vellumark_variant s, b;
  // s is uninitialised here, so the setter overwrites without releasing earlier content. A variant
  // that already owns something must be cleared before it is set again, as s is before its reuse
  // below.
  ASSERT_EQ(vellumark_variant_set_string(&s, "a\0b", 3), VELLUMARK_S_OK);
  EXPECT_EQ(s.value.str.size, 3u);
  EXPECT_EQ(s.value.str.data[2], 'b');
  // The size of 3 leaves out this terminator, which is added so that data can also be read as a C
  // string.
  EXPECT_EQ(s.value.str.data[3], '\0');
  const uint8_t bytes[] = {0, 1, 2};
  ASSERT_EQ(vellumark_variant_set_bytes(&b, bytes, 3), VELLUMARK_S_OK);
  EXPECT_EQ(b.type, VELLUMARK_VT_BYTES);
  EXPECT_EQ(b.value.bytes.data[2], 2);
  vellumark_variant_clear(&s);
  vellumark_variant_clear(&b);
  EXPECT_EQ(s.type, VELLUMARK_VT_EMPTY);
  EXPECT_EQ(vellumark_variant_set_string(&s, nullptr, 2), VELLUMARK_E_POINTER);
}

TEST(CApi, NoExceptionLeavesTheInterface) {
  vellumark_error e;
  // The lambdas name their return type because a body that only throws would otherwise deduce
  // void. bad_alloc gets its own code although it is also a std::exception, so it has to be told
  // apart before the general case.
  EXPECT_EQ(api::Guarded(&e, []() -> HRESULT { throw std::bad_alloc(); }), VELLUMARK_E_OUTOFMEMORY);
  EXPECT_STREQ(e.message, "Out of memory");
  EXPECT_EQ(api::Guarded(&e, []() -> HRESULT { throw std::logic_error("broken"); }), VELLUMARK_DISP_E_EXCEPTION);
  EXPECT_STREQ(e.message, "broken");
  // A thrown int has no message to pass on, so it maps to the general "unexpected" code.
  EXPECT_EQ(api::Guarded(&e, []() -> HRESULT { throw 42; }), static_cast<HRESULT>(0x8000FFFF));
  // A long message is cut to the buffer, NUL-terminated.
  api::Fail(&e, E_FAIL, std::string(1000, 'x'));
  // One byte of the buffer is kept for the terminator, so 1000 characters shrink to the size of
  // the array less one.
  EXPECT_EQ(std::string(e.message).size(), sizeof e.message - 1);
}

TEST(CApi, VersionMatchesTheProject) {
  // Starting at -1 shows that the call really fills in all three numbers.
  int major = -1, minor = -1, patch = -1;
  const std::string text = vellumark_version(&major, &minor, &patch);
  EXPECT_EQ(text, std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
  // The project macro holds only major and minor, so the patch number is checked against the text
  // alone.
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), VELLUMARK_PROJECT_VERSION);
  EXPECT_STREQ(vellumark_hresult_text(VELLUMARK_DISP_E_TYPEMISMATCH), "Type mismatch");
}

}  // namespace
}  // namespace vellumark
