// The C++ wrapper: values own their contents, refused calls throw with
// their HRESULT, a handler's exception comes back out of the call that
// fired it. Only the public header is included here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellumark/vellumark.hpp"

namespace {

// Checks the C++ wrapper through its public header alone: a Control is called by member name,
// arguments and results travel as Value objects, and failures arrive as Error exceptions. Handlers
// set on a Control collect events and dialog notices into strings that are compared afterwards.
// Replacing a handler drops the earlier one, and an empty function removes it. State is carried
// between controls by saving the properties of one and loading them into another.
TEST(CppApi, CallsGetAndSetWithConvertedValues) {
  vellumark::Control control(120, 90);
  control.call("NewImage", 30, 20, 96, 0x00FF00u);
  EXPECT_EQ(control.call("GetWidth").to_long(), 30);
  control.update();  // GetPixelColor reads the window as last painted
  // The 30 x 20 image sits centred in the 120 x 90 window, from x 45 and y 35, so (60, 45) is
  // inside it. Green reads the same in RGB and BGR order.
  EXPECT_EQ(control.call("GetPixelColor", 60, 45).to_long(), 0x00FF00);
  control.set("ZoomValue", "2.5");  // strings convert as automation does
  EXPECT_DOUBLE_EQ(control.get("ZoomValue").to_double(), 2.5);
  EXPECT_EQ(control.get("TextFont").to_string(), "Arial");
  // The lower-level route: look up the identifier, then invoke with an array of values. A method
  // without a result gives back an empty Value.
  const vellumark::Value args[] = {int16_t{3}, int16_t{3}};
  EXPECT_TRUE(control.invoke(vellumark::Control::dispid_of("BlurGauss"), VELLUMARK_INVOKE_METHOD, args).empty());
  // The painted frame holds four bytes per pixel with no padding between rows.
  EXPECT_EQ(control.paint().pixels.size(), 120u * 90u * 4u);
}

TEST(CppApi, RefusedCallsThrowErrorWithTheHresultAndArgument) {
  vellumark::Control control(50, 50);
  // A try block is used instead of EXPECT_THROW because the exception's fields are checked too.
  // FAIL is reached only when the call returns normally.
  try {
    control.call("BlurGauss", 1, "wide");
    FAIL() << "no exception";
  } catch (const vellumark::Error& e) {
    EXPECT_EQ(e.code(), VELLUMARK_DISP_E_TYPEMISMATCH);
    // Argument positions count from 0, so the second argument, "wide", is reported as 1.
    EXPECT_EQ(e.argument(), 1);
    EXPECT_STREQ(e.what(), "Type mismatch in argument Vertical");
  }
  EXPECT_THROW(control.call("NoSuchMember"), vellumark::Error);
  EXPECT_THROW(vellumark::Control(0, 10), vellumark::Error);
  EXPECT_THROW(vellumark::Value("x").to_long(), vellumark::Error);
  EXPECT_THROW(control.resize(-1, 5), vellumark::Error);
}

TEST(CppApi, ValuesCopyAndMoveTheirContents) {
  vellumark::Value a("photo"), b;
  b = a;  // a deep copy: both stay valid after one goes
  { vellumark::Value gone = std::move(a); }
  // The moved-from value is left empty, while b keeps its own text after the value that took over
  // a's contents is destroyed.
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.to_string(), "photo");
  // The zero in the middle shows that bytes are carried by length and do not stop at a terminator.
  const std::vector<uint8_t> raw = {1, 0, 2};
  vellumark::Value bytes = vellumark::Value::bytes(raw), copy(bytes);
  EXPECT_EQ(copy.to_bytes(), raw);
  EXPECT_EQ(vellumark::Value(true).to_long(), -1);
  EXPECT_EQ(vellumark::Value(0xFFFFFFFFu).to_long(), -1);  // colours travel bit for bit
}

TEST(CppApi, EventsReachTheHandlerAndItsExceptionsComeBackOut) {
  vellumark::Control control(80, 60);
  std::vector<std::string> seen;
  control.on_event([&](const vellumark::Event& e) {
    std::string line(e.name);
    for (const vellumark::Value& v : e.args) line += " " + v.to_string();
    seen.push_back(line);
  });
  vellumark::Control moved = std::move(control);  // the handler moves with the control
  moved.mouse(VELLUMARK_MOUSE_RBUTTON_DOWN, 3, 4, VELLUMARK_KEY_RBUTTON | VELLUMARK_KEY_CONTROL);
  // Right button and Ctrl are both reported as 2, followed by the position 3, 4.
  EXPECT_EQ(seen, std::vector<std::string>{"MouseDown 2 2 3 4"});

  moved.on_event([](const vellumark::Event&) { throw std::runtime_error("handler failed"); });
  EXPECT_THROW(moved.mouse(VELLUMARK_MOUSE_MOVE, 1, 1), std::runtime_error);
  // An empty function takes the throwing handler away, so the next move finds nothing to throw.
  moved.on_event({});
  EXPECT_NO_THROW(moved.mouse(VELLUMARK_MOUSE_MOVE, 2, 2));
}

TEST(CppApi, NoticesOfTheHeadlessDialogsReachTheNotifyHandler) {
  vellumark::Control control(80, 60);
  std::vector<std::string> seen;
  control.on_notify([&](const std::string& title, const std::vector<std::string>& texts) {
    std::string line = title;
    for (const std::string& t : texts) line += ": " + t;
    seen.push_back(line);
  });
  control.call("AboutBox");
  control.show_property_page();
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "About Vellumark Control: Vellumark Control, Version 2.1: An embeddable image control for Linux: OK",
                "General: All Properties of Vellumark Control show on the Appliction Properties Window!"}));
  control.on_notify([](const std::string&, const std::vector<std::string>&) { throw std::runtime_error("no"); });
  EXPECT_THROW(control.call("AboutBox"), std::runtime_error);
  control.on_notify({});
  EXPECT_NO_THROW(control.call("AboutBox"));
  // Still two entries: the recording handler had been replaced before the later AboutBox calls.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(CppApi, PropertiesRoundTrip) {
  vellumark::Control a(50, 50), b(50, 50);
  a.set("TextSize", 33);
  b.load_properties(a.save_properties());
  EXPECT_EQ(b.get("TextSize").to_short(), 33);
  vellumark::Control c(50, 50);
  c.load_stream(a.save_stream());
  EXPECT_EQ(c.get("TextSize").to_short(), 33);
  // Only the leading "1." is compared, so a change in the later parts of the version does not
  // break the test.
  EXPECT_EQ(vellumark::version().substr(0, 2), "1.");
}

}  // namespace
