// A dialog whose edit holds a half-typed text, the caret at its end: the keyboard goes to another program
// and comes back without a click into the edit (Alt+Tab, another client's _NET_ACTIVE_WINDOW, a click on
// the caption, a workspace switch, a restore from the task bar or the tray, another program handing the
// keyboard back), and the next letter typed is added at the caret instead of replacing the text. Under
// icewm and openbox, each on a private Xvfb, and without a manager; driven by xdotool. Skipped where a
// manager is not installed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/x11/x11_desktop_fixture_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

constexpr wchar_t half_typed[] = L"http://example.org/lob";
constexpr WORD field_id = 1;

INT_PTR CALLBACK plain_dialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

std::string num(long v) { return std::to_string(v); }

class x11_focus_return : public x11_desktop_fixture {
 public:  // the table's steps below drive the fixture
  void SetUp() override {
    x11_desktop_fixture::SetUp();
    if (!set_up()) return;
    register_common_controls();
    static const dialog_template page{
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
        0,
        60,
        60,
        250,
        120,
        L"Profile",
        L"",
        0,
        {dialog_item{L"EDIT", L"", field_id, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 10, 10, 200, 14},
         dialog_item{L"BUTTON", L"Apply", 2, WS_VISIBLE | WS_TABSTOP, 0, 10, 40, 50, 14}}};
    dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, plain_dialog, 0);
    ASSERT_NE(dialog, nullptr);
    field = GetDlgItem(dialog, field_id);
    // Away from the dialog, which a click must reach.
    foreign = open_foreign_window(server.client(), 700, 500, 300, 200, "another program");
    run_display_for(300);
    ASSERT_NE(ours(), 0u);
    if (manager) {
      ASSERT_TRUE(manager->shows(foreign));
      ASSERT_TRUE(manager->shows(ours()));
    }
  }
  void TearDown() override {
    if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
    x11_desktop_fixture::TearDown();
  }

  Window ours() const { return x11::window_of(dialog); }
  bool ours_has_keyboard() const { return focus_window() == ours() && GetFocus() == field; }

  // The half-typed text in the field and the caret at its end, as a click into it and End leave it.
  void half_type() {
    SetWindowTextW(field, half_typed);
    RECT r;
    GetWindowRect(field, &r);
    ASSERT_TRUE(xdotool({"mousemove", num((r.left + r.right) / 2), num((r.top + r.bottom) / 2), "click", "1"}));
    ASSERT_TRUE(run_display_until([&] { return ours_has_keyboard(); }))
        << "the click did not give the field the keyboard";
    ASSERT_TRUE(xdotool({"key", "End"}));
    const DWORD end = static_cast<DWORD>(wcslen(half_typed));
    ASSERT_TRUE(run_display_until([&] { return selection() == std::make_pair(end, end); })) << "End did not take";
  }
  std::pair<DWORD, DWORD> selection() const {
    DWORD from = 0, to = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {from, to};
  }
  std::wstring text() const {
    wchar_t buf[128] = {};
    GetWindowTextW(field, buf, 128);
    return buf;
  }
  // A click on the caption drawn by the layer, away from its boxes.
  void click_caption() {
    RECT r;
    GetWindowRect(dialog, &r);
    const POINT at{(r.left + r.right) / 2, r.top + 8};
    ASSERT_EQ(SendMessageW(dialog, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCAPTION);
    ASSERT_TRUE(xdotool({"mousemove", num(at.x), num(at.y), "click", "1"}));
  }
  // A click on a box of the caption drawn by the layer (its hit code's first point along the caption).
  void click_caption_box(LRESULT box) {
    RECT r;
    GetWindowRect(dialog, &r);
    for (int y = r.top; y < r.top + 40; ++y)
      for (int x = r.right - 1; x > r.left; --x)
        if (SendMessageW(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == box) {
          ASSERT_TRUE(xdotool({"mousemove", num(x - 3), num(y + 3), "click", "1"}));
          return;
        }
    FAIL() << "no such box on the caption";
  }
  void picture(const std::string& step) {
    server.save_root_png("focus_return_" + step + "_under_" + GetParam() + ".png", 0, 0, 1280, 1024);
  }

  HWND dialog = nullptr, field = nullptr;
  Window foreign = 0;
};

// One way for the keyboard to go to another program and come back without a click into the field.
struct way_back {
  const char* name;
  bool needs_manager;
  std::function<void(x11_focus_return&)> leave, back;
};

TEST_P(x11_focus_return, a_letter_typed_after_the_keyboard_comes_back_goes_on_from_the_caret) {
  const auto alt_tab = [](x11_focus_return& t) {
    ASSERT_TRUE(t.xdotool({"keydown", "alt", "key", "Tab", "keyup", "alt"}));
  };
  // xdotool asks the manager by _NET_ACTIVE_WINDOW, as a task bar or a pager does.
  const auto activate = [](bool ours) {
    return [ours](x11_focus_return& t) {
      const Window w = ours ? t.ours() : t.foreign;
      ASSERT_TRUE(t.xdotool({"windowactivate", "--sync", num(static_cast<long>(w))}));
    };
  };
  const auto click_other = [](x11_focus_return& t) {
    ASSERT_TRUE(t.xdotool({"mousemove", "850", "600", "click", "1"}));
  };
  const auto caption = [](x11_focus_return& t) { ASSERT_NO_FATAL_FAILURE(t.click_caption()); };
  const auto workspace = [](const char* number) {
    return [number](x11_focus_return& t) { ASSERT_TRUE(t.xdotool({"set_desktop", number})); };
  };
  // Without a manager, another client moves the X keyboard itself.
  const auto focus_to = [](bool to_ours) {
    return [to_ours](x11_focus_return& t) {
      XSetInputFocus(t.server.client(), to_ours ? t.ours() : t.foreign, RevertToParent, CurrentTime);
      XSync(t.server.client(), False);
    };
  };
  // Minimised by its own box, brought back by the manager as a task bar button does.
  const auto minimise = [](x11_focus_return& t) {
    ASSERT_NO_FATAL_FAILURE(t.click_caption_box(HTMINBUTTON));
    ASSERT_TRUE(run_display_until([&] { return IsIconic(t.dialog) != FALSE; })) << "not minimised";
  };
  // Closed to the tray and brought back from it, as the console's main window is.
  const auto hide = [](x11_focus_return& t) { ShowWindow(t.dialog, SW_HIDE); };
  const auto show = [](x11_focus_return& t) {
    ShowWindow(t.dialog, SW_SHOW);
    SetForegroundWindow(t.dialog);
  };
  const std::vector<way_back> ways = {
      {"Alt+Tab away and back", true, alt_tab, alt_tab},
      {"another client's _NET_ACTIVE_WINDOW away and back", true, activate(false), activate(true)},
      {"a click on the other window, then on the caption", true, click_other, caption},
      {"a workspace switch away and back", true, workspace("1"), workspace("0")},
      {"minimised and restored from the task bar", true, minimise, activate(true)},
      {"another program takes the keyboard and gives it back", false, focus_to(false), focus_to(true)},
      {"another program takes the keyboard, a click on the caption", false, focus_to(false), caption},
      {"hidden to the tray and shown from it", false, hide, show},
  };
  int tried = 0;
  for (const way_back& way : ways) {
    if (way.needs_manager && !manager) continue;  // a manager's own keys and requests: nobody serves them
    SCOPED_TRACE(way.name);
    ++tried;
    ASSERT_NO_FATAL_FAILURE(half_type());
    ASSERT_NO_FATAL_FAILURE(way.leave(*this));
    ASSERT_TRUE(run_display_until([&] {
      const Window f = focus_window();
      return f != ours() && f != 0 && GetFocus() != field;
    })) << "the keyboard stayed with the dialog";
    ASSERT_NO_FATAL_FAILURE(way.back(*this));
    ASSERT_TRUE(run_display_until([&] { return ours_has_keyboard(); })) << "the keyboard did not come back";
    picture(std::to_string(tried));
    const DWORD end = static_cast<DWORD>(wcslen(half_typed));
    EXPECT_EQ(selection(), std::make_pair(end, end)) << "the caret or the selection moved";
    ASSERT_TRUE(xdotool({"type", "a"}));
    const std::wstring want = std::wstring(half_typed) + L"a";
    EXPECT_TRUE(run_display_until([&] { return text() == want; }, 5000))
        << "the field holds \"" << std::string(text().begin(), text().end()) << "\"";
  }
  EXPECT_GT(tried, 0);
}

INSTANTIATE_TEST_SUITE_P(managers, x11_focus_return, ::testing::Values("icewm", "openbox", "none"), desktop_name);

}  // namespace
