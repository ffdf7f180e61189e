// The C interface with the GTK backend, on a real X server (Xvfb, started
// and stopped here): the host gets the top-level window, and a resize asks
// the window system and reaches the control once granted.
#include "vellumark/vellumark.h"

#include <gtest/gtest.h>

#include "api/api_support.h"
#include "platform/windowing/gtk_window.h"
#include "support/x11_session.h"

namespace vellumark {
namespace {

TEST(CApiGtk, TheControlLivesInAGtkWindowThatFollowsResizes) {
  x11test::XvfbServer server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << "no X server: " << why;
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!GtkBackendAvailable()) GTEST_SKIP() << "GTK cannot open " << server.Display();

  vellumark_control* c = vellumark_create(300, 200, VELLUMARK_BACKEND_GTK);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(vellumark_gtk_window(c), nullptr);
  EXPECT_TRUE(IsGtkWindow(*api::WindowOf(c)));
  ASSERT_EQ(vellumark_update(c), VELLUMARK_S_OK);
  RunGtkEventsFor(150);
  EXPECT_NE(InspectGtkWindow(*api::WindowOf(c)).XWindow, 0u);

  ASSERT_EQ(vellumark_resize(c, 240, 160), VELLUMARK_S_OK);
  int w = 0, h = 0;
  for (int i = 0; i < 20 && w != 240; ++i) {
    RunGtkEventsFor(50);
    vellumark_client_size(c, &w, &h);
  }
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  vellumark_destroy(c);
  RunPendingGtkEvents();
}

}  // namespace
}  // namespace vellumark
