#include <gtest/gtest.h>

#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::testing {
namespace {

HWND make_tooltip(HWND owner, DWORD style = 0) {
  return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, L"",
                         WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
}

TOOLINFOW tool_info(UINT flags, HWND owner, UINT_PTR id, RECT rect, const wchar_t* text) {
  return TOOLINFOW{sizeof(TOOLINFOW), flags, owner, id, rect, nullptr, const_cast<LPWSTR>(text), 0, nullptr};
}

bool visible(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

TEST(tooltip, hover_tip_waits_for_its_delay_and_hides_on_leave) {
  control_host f;
  HWND tool = f.make(L"STATIC", SS_NOTIFY, 1, 10, 10, 100, 40, L"hot");
  HWND elsewhere = f.make(L"STATIC", SS_NOTIFY, 2, 10, 100, 100, 40, L"cold");
  HWND tip = make_tooltip(f.parent);
  TOOLINFOW ti = tool_info(TTF_SUBCLASS | TTF_IDISHWND, f.parent, reinterpret_cast<UINT_PTR>(tool), {}, L"the tip");
  ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  ASSERT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), static_cast<LRESULT>(GetDoubleClickTime()));
  f.gui.move(tool, 20, 20);
  f.gui.advance(GetDoubleClickTime() - 1);
  EXPECT_FALSE(visible(tip));
  f.gui.advance(1);
  EXPECT_TRUE(visible(tip));
  RECT r;
  GetWindowRect(tip, &r);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_GT(r.top, cursor.y);  // below the pointer, not under it
  f.gui.move(elsewhere, 20, 20);
  EXPECT_FALSE(visible(tip));
  f.gui.advance(10 * GetDoubleClickTime());
  EXPECT_FALSE(visible(tip));
  // Back on the tool: shown again after the delay, popped by itself after the automatic delay.
  f.gui.move(tool, 30, 20);
  f.gui.advance(GetDoubleClickTime());
  EXPECT_TRUE(visible(tip));
  f.gui.advance(10 * GetDoubleClickTime());
  EXPECT_FALSE(visible(tip));
  f.gui.advance(10 * GetDoubleClickTime());
  EXPECT_FALSE(visible(tip));  // not again until the mouse leaves and comes back
  DestroyWindow(tip);
}

TEST(tooltip, rectangle_tools_relayed_and_deactivated) {
  control_host f;
  HWND tip = make_tooltip(f.parent);
  TOOLINFOW ti = tool_info(0, f.parent, 7, RECT{0, 0, 50, 50}, L"corner");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  auto relay = [&](int x, int y) {
    MSG m{f.parent, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), 0, {}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  };
  relay(100, 100);
  f.gui.advance(GetDoubleClickTime());
  EXPECT_FALSE(visible(tip));
  relay(10, 10);
  f.gui.advance(GetDoubleClickTime());
  EXPECT_TRUE(visible(tip));
  ti.rect = RECT{200, 0, 250, 50};  // the tool moved away from the pointer
  SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  relay(11, 10);
  EXPECT_FALSE(visible(tip));
  SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
  relay(210, 10);
  f.gui.advance(GetDoubleClickTime());
  EXPECT_FALSE(visible(tip));
  DestroyWindow(tip);
}

TEST(tooltip, tracking_tip_shows_where_told_wrapped_at_the_maximum_width) {
  control_host f;
  HWND tip = make_tooltip(f.parent, TTS_BALLOON);
  const wchar_t* long_text = L"a long tip text that cannot fit on one line of a narrow tip";
  TOOLINFOW ti = tool_info(TTF_TRACK, f.parent, reinterpret_cast<UINT_PTR>(tip), {}, long_text);
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tip, TTM_SETTITLEW, 1002, reinterpret_cast<LPARAM>(L"Title"));
  SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(120, 80));
  SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  ASSERT_TRUE(visible(tip));
  RECT wide;
  GetWindowRect(tip, &wide);
  EXPECT_EQ(wide.left, 120);
  EXPECT_EQ(wide.top, 80);
  SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  EXPECT_FALSE(visible(tip));
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 100);
  SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  RECT narrow;
  GetWindowRect(tip, &narrow);
  EXPECT_LE(narrow.right - narrow.left, 100 + 16);
  EXPECT_GT(narrow.bottom - narrow.top, 2 * (wide.bottom - wide.top) - 10);  // several lines now
  f.gui.advance(100 * GetDoubleClickTime());
  EXPECT_TRUE(visible(tip));  // no timer hides a tracking tip
  DestroyWindow(tip);
}

// A hint shown until told must not stand over the window the user turns to: a press on another window
// puts it away and still reaches that window; a press on the tip itself is the tip's own to handle.
TEST(tooltip, a_press_on_another_window_puts_a_tracking_tip_away_and_goes_on) {
  control_host f;
  HWND button = f.make(L"BUTTON", BS_PUSHBUTTON, 3, 10, 100, 80, 24, L"next");
  HWND tip = make_tooltip(f.parent, TTS_BALLOON);
  TOOLINFOW ti = tool_info(TTF_TRACK, f.parent, reinterpret_cast<UINT_PTR>(tip), {}, L"refused");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  POINT origin{0, 0};
  ClientToScreen(f.parent, &origin);
  SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(origin.x + 10, origin.y + 10));
  SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  ASSERT_TRUE(visible(tip));
  f.gui.press(tip, 2, 2);
  f.gui.release(tip, 2, 2);
  EXPECT_TRUE(visible(tip)) << "a press on the tip is not a press elsewhere";

  f.gui.click(button, 40, 12);
  EXPECT_FALSE(visible(tip));
  EXPECT_EQ(f.clicks(3), 1) << "the press went on to the button";
  DestroyWindow(tip);
}

// The size a tip asks for its tool is the size it then shows with: a caller places it by that size.
TEST(tooltip, the_bubble_size_is_the_size_the_tip_shows_with) {
  control_host f;
  HWND tip = make_tooltip(f.parent, TTS_BALLOON);
  TOOLINFOW ti = tool_info(TTF_TRACK, f.parent, 9, {}, L"Unacceptable character");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tip, TTM_SETTITLEW, 1002, reinterpret_cast<LPARAM>(L"Warning"));
  const LRESULT size = SendMessageW(tip, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&ti));
  TOOLINFOW unknown = tool_info(TTF_TRACK, f.parent, 10, {}, L"");
  EXPECT_EQ(SendMessageW(tip, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&unknown)), 0);
  SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  RECT r{};
  GetWindowRect(tip, &r);
  EXPECT_GT(LOWORD(size), 0);
  EXPECT_EQ(LOWORD(size), r.right - r.left);
  EXPECT_EQ(HIWORD(size), r.bottom - r.top);
  DestroyWindow(tip);
}

WNDPROC proc_of(HWND h) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)); }

// A tool window outlives its tooltips (a button's tip goes with its face, the button later): once no tip
// watches it, the window runs its own procedure again: its owner may put back a procedure it saved before
// the watch, and a record of the watch would then stay for good. A tip still watching keeps the mouse.
TEST(tooltip, a_window_no_tip_watches_gets_its_own_procedure_back) {
  control_host f;
  HWND tool = f.make(L"STATIC", SS_NOTIFY, 1, 10, 10, 100, 40, L"hot");
  const WNDPROC own = proc_of(tool);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HWND first = make_tooltip(f.parent);
    HWND second = make_tooltip(f.parent);
    TOOLINFOW ti = tool_info(TTF_SUBCLASS | TTF_IDISHWND, f.parent, reinterpret_cast<UINT_PTR>(tool), {}, L"tip");
    SendMessageW(first, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(second, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    ASSERT_NE(proc_of(tool), own);
    DestroyWindow(first);
    f.gui.move(tool, 20 + round, 20);
    f.gui.advance(GetDoubleClickTime());
    EXPECT_TRUE(visible(second));
    DestroyWindow(second);
    EXPECT_EQ(proc_of(tool), own);
  }
}

// Another top-level window of the program: a menu's or a dialog's stand-in, owned by `owner`.
HWND make_popup(HWND owner) {
  return CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 300, 300, 80, 60, owner, nullptr, nullptr, nullptr);
}

// A hover tip and a tracking tip are both up when each of these happens over their window.
TEST(tooltip, tips_are_put_away_when_a_menu_or_a_dialog_opens) {
  struct opener {
    const char* what;
    void (*open)(HWND owner, HWND popup);
  };
  const opener openers[] = {
      {"a popup menu", [](HWND owner, HWND) { SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0); }},
      {"a dialog being made", [](HWND, HWND popup) { SendMessageW(popup, WM_INITDIALOG, 0, 0); }},
      {"a dialog taking the keyboard", [](HWND, HWND popup) { SetActiveWindow(popup); }},
  };
  for (const opener& o : openers) {
    SCOPED_TRACE(o.what);
    control_host f;
    SetActiveWindow(f.parent);
    HWND tool = f.make(L"STATIC", SS_NOTIFY, 1, 10, 10, 100, 40, L"hot");
    HWND hover_tip = make_tooltip(f.parent);
    TOOLINFOW hover = tool_info(TTF_SUBCLASS | TTF_IDISHWND, f.parent, reinterpret_cast<UINT_PTR>(tool), {}, L"hover");
    SendMessageW(hover_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&hover));
    HWND track_tip = make_tooltip(f.parent);
    TOOLINFOW track = tool_info(TTF_TRACK, f.parent, 5, {}, L"tracking");
    SendMessageW(track_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&track));
    f.gui.move(tool, 20, 20);
    f.gui.advance(GetDoubleClickTime());
    SendMessageW(track_tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&track));
    ASSERT_TRUE(visible(hover_tip));
    ASSERT_TRUE(visible(track_tip));
    HWND popup = make_popup(f.parent);
    o.open(f.parent, popup);
    f.gui.pump();
    EXPECT_FALSE(visible(hover_tip));
    EXPECT_FALSE(visible(track_tip));
    DestroyWindow(popup);
    DestroyWindow(track_tip);
    DestroyWindow(hover_tip);
  }
}

// A tip whose delay still runs is put away as well: a dialog made meanwhile keeps it from coming up, and
// every later hover arms it again for the next dialog.
TEST(tooltip, a_tip_still_waiting_for_its_delay_is_put_away_when_a_dialog_opens) {
  control_host f;
  SetActiveWindow(f.parent);
  HWND tool = f.make(L"STATIC", SS_NOTIFY, 1, 10, 10, 100, 40, L"hot");
  HWND elsewhere = f.make(L"STATIC", SS_NOTIFY, 2, 10, 100, 100, 40, L"cold");
  HWND tip = make_tooltip(f.parent);
  TOOLINFOW ti = tool_info(TTF_SUBCLASS | TTF_IDISHWND, f.parent, reinterpret_cast<UINT_PTR>(tool), {}, L"the tip");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  // Hidden, so that it takes neither the keyboard nor the mouse from the tool's window.
  HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 300, 300, 80, 60, f.parent, nullptr, nullptr, nullptr);
  // Without a dialog the tip comes up after its delay: the rounds below fail only for the dialog.
  f.gui.move(tool, 20, 20);
  f.gui.advance(GetDoubleClickTime());
  ASSERT_TRUE(visible(tip));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    f.gui.move(elsewhere, 20, 20);
    f.gui.move(tool, 20, 20);
    f.gui.advance(GetDoubleClickTime() / 2);
    SendMessageW(dialog, WM_INITDIALOG, 0, 0);
    f.gui.pump();
    f.gui.advance(GetDoubleClickTime());
    EXPECT_FALSE(visible(tip));
  }
  DestroyWindow(dialog);
  DestroyWindow(tip);
}

// A tip due while a menu tracks (another window holds the mouse), while a modal dialog has disabled the
// tool's window, or while a window the tool's window owns has the keyboard stays away.
TEST(tooltip, no_tip_comes_up_under_a_menu_or_a_dialog) {
  control_host f;
  SetActiveWindow(f.parent);
  HWND tool = f.make(L"STATIC", SS_NOTIFY, 1, 10, 10, 100, 40, L"hot");
  HWND hover_tip = make_tooltip(f.parent);
  TOOLINFOW hover = tool_info(TTF_SUBCLASS | TTF_IDISHWND, f.parent, reinterpret_cast<UINT_PTR>(tool), {}, L"hover");
  SendMessageW(hover_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&hover));
  HWND track_tip = make_tooltip(f.parent);
  TOOLINFOW track = tool_info(TTF_TRACK, f.parent, 5, {}, L"tracking");
  SendMessageW(track_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&track));
  auto track_shows = [&] {
    SendMessageW(track_tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&track));
    bool shown = visible(track_tip);
    SendMessageW(track_tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&track));
    return shown;
  };

  // The mouse rests on the tool and a menu opens before the delay runs out.
  HWND menu = make_popup(f.parent);
  f.gui.move(tool, 20, 20);
  SetCapture(menu);
  f.gui.advance(GetDoubleClickTime());
  EXPECT_FALSE(visible(hover_tip));
  EXPECT_FALSE(track_shows());
  ReleaseCapture();
  DestroyWindow(menu);
  SetActiveWindow(f.parent);
  EXPECT_TRUE(track_shows());

  EnableWindow(f.parent, FALSE);  // a modal dialog's owner
  EXPECT_FALSE(track_shows());
  EnableWindow(f.parent, TRUE);
  EXPECT_TRUE(track_shows());

  HWND dialog = make_popup(f.parent);
  SetActiveWindow(dialog);
  EXPECT_FALSE(track_shows());
  f.gui.move(tool, 30, 20);
  f.gui.advance(GetDoubleClickTime());
  EXPECT_FALSE(visible(hover_tip));
  DestroyWindow(dialog);
  SetActiveWindow(f.parent);
  EXPECT_TRUE(track_shows());
  DestroyWindow(track_tip);
  DestroyWindow(hover_tip);
}

}  // namespace
}  // namespace pls::gui::testing
