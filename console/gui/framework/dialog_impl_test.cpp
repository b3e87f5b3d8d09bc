/*
 * Checks that a message map gives the right answers when it runs as a dialog procedure, for a
 * modeless and for a modal dialog. Each test registers a two-control template under the id that
 * the dialog class names in IDD, creates the dialog from it, and reads the results back through
 * SendMessage or the value of DoModal. The dialog objects live on the stack, so their
 * OnFinalMessage sets a flag instead of deleting anything.
 */
#include "console/gui/framework/dialog_impl.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

const dialog_template& sample_template() {
  static const dialog_template t{
      WS_POPUP | WS_VISIBLE,
      0,
      0,
      0,
      100,
      60,
      L"",
      L"",
      0,
      {dialog_item{L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 5, 40, 14},
       dialog_item{L"EDIT", L"", 5, WS_VISIBLE | WS_TABSTOP, 0, 5, 25, 40, 12}}};
  static const resource_entry entries[] = {{RT_DIALOG, MAKEINTRESOURCEW(4001), &t, sizeof t}};
  // The initialiser of this static runs once, so both tests can call the function while the
  // template is registered a single time.
  static const bool done = (register_resources(L"", entries, 1), true);
  (void)done;
  return t;
}

class sample_dialog : public CDialogImpl<sample_dialog> {
 public:
  enum { IDD = 4001 };
  BEGIN_MSG_MAP(sample_dialog)
  MESSAGE_HANDLER(WM_INITDIALOG, on_init)
  MESSAGE_HANDLER(WM_CTLCOLOREDIT, on_colour)
  MESSAGE_HANDLER(WM_USER + 10, on_user)
  COMMAND_ID_HANDLER(IDOK, on_ok)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT on_init(UINT, WPARAM, LPARAM l, BOOL&) {
    init_param = l;
    return FALSE;  // keeps the focus where it is
  }
  LRESULT on_colour(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)); }
  LRESULT on_user(UINT, WPARAM, LPARAM, BOOL&) { return 1234; }
  LRESULT on_ok(WORD, WORD, HWND, BOOL&) {
    EndDialog(55);
    return 0;
  }
  void OnFinalMessage(HWND) override { finished = true; }
  LPARAM init_param = 0;
  bool finished = false;
};

TEST(dialog_impl, the_message_map_runs_as_the_dialog_procedure) {
  gui_driver gui;
  sample_template();
  sample_dialog d;
  HWND h = d.Create(nullptr, 99);
  ASSERT_TRUE(h);
  EXPECT_EQ(d.m_hWnd, h);
  EXPECT_EQ(d.init_param, 99);
  EXPECT_NE(GetFocus(), d.GetDlgItem(IDOK));     // WM_INITDIALOG answered FALSE
  EXPECT_EQ(d.SendMessage(WM_USER + 10), 1234);  // through DWLP_MSGRESULT
  EXPECT_EQ(d.SendMessage(WM_CTLCOLOREDIT), reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)));  // directly
  EXPECT_EQ(d.SendMessage(DM_GETDEFID), MAKELONG(IDOK, DC_HASDEFID));  // unhandled: the dialog manager
  ::DestroyWindow(h);
  // WM_NCDESTROY arrives inside the DestroyWindow call, and no outer handler of d is running, so
  // route has already called OnFinalMessage.
  EXPECT_TRUE(d.finished);
}

TEST(dialog_impl, do_modal_returns_what_the_map_ends_it_with) {
  gui_driver gui;
  sample_template();
  sample_dialog d;
  // The OK button is pressed once the modal loop runs.
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  set_behaviour(owner, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Posted rather than sent, so it waits in the queue until the modal loop fetches it. on_ok
    // then ends the dialog with 55, which DoModal returns.
    if (m == WM_ENABLE) PostMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
    return std::nullopt;
  });
  EXPECT_EQ(d.DoModal(owner), 55);
  EXPECT_TRUE(d.finished);
  DestroyWindow(owner);
}

}  // namespace
}  // namespace pls::gui::testing
