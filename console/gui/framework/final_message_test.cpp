// OnFinalMessage runs once, after the outermost handler of the object returned, so an object that
// deletes itself there is never touched afterwards (run under ASan to see a use after free).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/framework/atl_window.h"
#include "console/gui/framework/dialog_impl.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

constexpr UINT msg_run_loop = WM_APP + 1;

// The log lives outside the window objects because they are deleted before a test reads it. It
// also outlasts each test, so every test clears it first.
std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// Deletes itself in OnFinalMessage; every handler touches the object after destroying the window.
class self_deleting : public CWindowImpl<self_deleting> {
 public:
  DECLARE_WND_CLASS(L"pls_self_deleting")
  BEGIN_MSG_MAP(self_deleting)
  MESSAGE_HANDLER(WM_CLOSE, on_close)
  MESSAGE_HANDLER(OCM_COMMAND, on_reflected)
  MESSAGE_HANDLER(msg_run_loop, on_run_loop)
  END_MSG_MAP()

  LRESULT on_close(UINT, WPARAM, LPARAM, BOOL&) {
    // The window is gone when this returns, but the object has to last until the handler itself
    // has returned. The increment below would write to freed memory if OnFinalMessage ran inside
    // this call.
    DestroyWindow();
    touched_after += 1;
    events().push_back("close returns " + std::to_string(touched_after));
    return 0;
  }
  LRESULT on_reflected(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyWindow();
    touched_after += 1;
    events().push_back("reflected returns " + std::to_string(touched_after));
    return 0;
  }
  // A modal loop in which the window is closed.
  LRESULT on_run_loop(UINT, WPARAM, LPARAM, BOOL&) {
    // Posted so that the loop below dispatches it, which nests on_close, and the end of the
    // window, inside this handler.
    PostMessage(WM_CLOSE);
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
    // on_close has already raised the count to 1, so 11 is logged here: both handlers worked on
    // the same living object.
    touched_after += 10;
    events().push_back("loop returns " + std::to_string(touched_after));
    return 0;
  }
  // Deleting is valid because the tests create these objects with new. Nothing may use the object
  // after this call, so the window code must make it last.
  void OnFinalMessage(HWND) override {
    events().push_back("final");
    delete this;
  }
  int touched_after = 0;
};

// Sends a child's WM_COMMAND back to the child as OCM_COMMAND, so the child's handler runs nested
// inside the parent's message.
class reflecting_parent : public CWindowImpl<reflecting_parent> {
 public:
  DECLARE_WND_CLASS(L"pls_final_parent")
  BEGIN_MSG_MAP(reflecting_parent)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

TEST(final_message, delete_this_after_destroy_window_from_the_objects_own_handler) {
  gui_driver gui;
  events().clear();
  auto* w = new self_deleting;
  HWND h = w->Create(nullptr, RECT{0, 0, 50, 50}, L"x", WS_POPUP);
  ASSERT_TRUE(h);
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(events(), (std::vector<std::string>{"close returns 1", "final"}));
}

TEST(final_message, delete_this_after_destroy_window_from_a_reflected_notification) {
  gui_driver gui;
  events().clear();
  reflecting_parent parent;
  HWND p = parent.Create(nullptr, RECT{0, 0, 200, 200}, L"p", WS_POPUP);
  auto* child = new self_deleting;
  HWND c = child->Create(p, RECT{10, 10, 60, 30}, L"c", WS_CHILD | WS_VISIBLE, 0, 9);
  ASSERT_TRUE(c);
  ::SendMessageW(p, WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), reinterpret_cast<LPARAM>(c));
  EXPECT_FALSE(::IsWindow(c));
  // Only the child destroyed itself; the parent's handler was still running around it and its
  // window must survive.
  EXPECT_TRUE(::IsWindow(p));
  EXPECT_EQ(events(), (std::vector<std::string>{"reflected returns 1", "final"}));
  ::DestroyWindow(p);
}

TEST(final_message, delete_this_after_the_window_closed_inside_a_modal_loop_of_a_handler) {
  gui_driver gui;
  events().clear();
  auto* w = new self_deleting;
  HWND h = w->Create(nullptr, RECT{0, 0, 50, 50}, L"x", WS_POPUP);
  ::SendMessageW(h, msg_run_loop, 0, 0);
  EXPECT_FALSE(::IsWindow(h));
  // The order is the point: the window closes in the inner handler, yet "final" waits for the
  // outer one to finish.
  EXPECT_EQ(events(), (std::vector<std::string>{"close returns 1", "loop returns 11", "final"}));
}

// Runs while the program's statics are initialised, before a test starts. The template and the
// entry table are static so that they outlive the lambda.
const bool dialog_registered = [] {
  static const dialog_template t{WS_POPUP, 0, 0, 0, 100, 60, L"", L"", 0, {}};
  static const resource_entry entries[] = {{RT_DIALOG, MAKEINTRESOURCEW(4101), &t, sizeof t}};
  register_resources(L"", entries, 1);
  return true;
}();

// The same for a dialog object destroyed from its own handler.
class self_deleting_dialog : public CDialogImpl<self_deleting_dialog> {
 public:
  // Must equal the id registered above, since Create looks the template up by it.
  enum { IDD = 4101 };
  BEGIN_MSG_MAP(self_deleting_dialog)
  MESSAGE_HANDLER(WM_CLOSE, on_close)
  END_MSG_MAP()
  LRESULT on_close(UINT, WPARAM, LPARAM, BOOL&) {
    // WM_NCDESTROY reaches route nested inside the route call for WM_CLOSE. The inner call only
    // notes the window in m_final.pending, and the outer one runs OnFinalMessage once this handler
    // is back.
    DestroyWindow();
    touched_after += 1;
    events().push_back("dialog close returns " + std::to_string(touched_after));
    return 0;
  }
  void OnFinalMessage(HWND) override {
    events().push_back("final");
    delete this;
  }
  int touched_after = 0;
};

TEST(final_message, a_modeless_dialog_deletes_itself_after_its_handler_returned) {
  gui_driver gui;
  events().clear();
  ASSERT_TRUE(dialog_registered);
  auto* d = new self_deleting_dialog;
  HWND h = d->Create(nullptr);
  ASSERT_TRUE(h);
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(events(), (std::vector<std::string>{"dialog close returns 1", "final"}));
}

}  // namespace
}  // namespace pls::gui::testing
