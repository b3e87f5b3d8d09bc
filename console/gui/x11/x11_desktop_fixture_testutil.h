#pragma once
// The fixture of the X11 tests that run once per desktop: the parameter names the window manager
// ("icewm", "openbox") or "none" for a bare display. Each test gets a private Xvfb, the manager on it
// (the test is skipped where the manager is not installed) and the layer's X11 backend started on it.
// Test thread only, which is the GUI thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

namespace pls::gui::testing {

class x11_desktop_fixture : public ::testing::TestWithParam<const char*> {
 public:
  // A derived fixture goes on with its own set-up only when this one neither failed nor skipped.
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    if (managed()) {
      if (std::string why = window_manager::missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
      manager = std::make_unique<window_manager>(server, GetParam());
      ASSERT_TRUE(manager->ready()) << GetParam() << " did not take the screen";
    }
    ASSERT_TRUE(x11::start(server.display()));
  }
  bool set_up() const { return !IsSkipped() && !HasFailure(); }
  void TearDown() override { x11::stop(); }

  bool managed() const { return std::string(GetParam()) != "none"; }
  bool xdotool(const std::vector<std::string>& args) { return server.xdotool(args); }
  // The window the X server gives the keyboard to now, after every request sent so far.
  Window focus_window() const {
    Window w = 0;
    int revert = 0;
    XSync(server.client(), False);
    XGetInputFocus(server.client(), &w, &revert);
    return w;
  }

  xvfb server;
  std::unique_ptr<window_manager> manager;
};

// The test's name for its row.
inline std::string desktop_name(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

}  // namespace pls::gui::testing
