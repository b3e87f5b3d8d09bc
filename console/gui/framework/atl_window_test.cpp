/*
 * Sends messages through message maps, reflection and the message loop, and checks who answered
 * each one. The small window classes return distinct values (100, 1, 9, 5), so a result alone
 * shows which map or procedure took the message. Handlers and filters also record what they saw in
 * public members, which the tests read afterwards. Each test starts with a gui_driver and works on
 * windows it created itself. Those windows are destroyed inside the test body, while the C++
 * objects attached to them still exist.
 */
#include "console/gui/framework/atl_window.h"

#include <gtest/gtest.h>

#include "console/gui/framework/draw_helpers.h"
#include "console/gui/framework/message_loop.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// These lie above WM_USER, where DefWindowProc answers 0, so a nonzero result proves that a
// handler ran.
constexpr UINT msg_base_only = WM_USER + 1;
constexpr UINT msg_both = WM_USER + 2;
constexpr UINT msg_alt = WM_USER + 3;

// msg_alt sits in alternate map 1, so chaining the default map does not reach it; a class has to
// chain that map by number as well.
class base_map {
 public:
  BEGIN_MSG_MAP(base_map)
  MESSAGE_HANDLER(msg_base_only, on_base)
  MESSAGE_HANDLER(msg_both, on_base)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(msg_alt, on_base)
  END_MSG_MAP()
  virtual ~base_map() = default;
  LRESULT on_base(UINT, WPARAM, LPARAM, BOOL&) { return 100; }
};

// The class's own entries come before the chained maps, so base_map is asked only about messages
// that no entry here has handled.
class mapped : public CWindowImpl<mapped>, public base_map {
 public:
  DECLARE_WND_CLASS(L"pls_mapped")
  BEGIN_MSG_MAP(mapped)
  MESSAGE_HANDLER(msg_both, on_both)
  COMMAND_ID_HANDLER(7, on_command)
  CHAIN_MSG_MAP(base_map)
  CHAIN_MSG_MAP_ALT(base_map, 1)
  END_MSG_MAP()
  LRESULT on_both(UINT, WPARAM w, LPARAM, BOOL& handled) {
    // The handler macro sets the flag to TRUE before the call. Clearing it makes the map search go
    // on, so the 1 returned below is dropped and base_map's 100 becomes the result.
    handled = w != 0;  // passes it on when wParam is 0
    return 1;
  }
  LRESULT on_command(WORD code, WORD id, HWND, BOOL&) {
    // Puts the two halves back in WM_COMMAND's wParam order: id 7 with code 3 is stored as
    // 0x00030007.
    commands.push_back(MAKELONG(id, code));
    return 0;
  }
  void OnFinalMessage(HWND) override { final_seen = true; }
  std::vector<LONG> commands;
  bool final_seen = false;
};

TEST(atl_window, message_maps_chain_fall_through_and_end_with_the_final_message) {
  gui_driver gui;
  mapped w;
  HWND h = w.Create(nullptr, RECT{0, 0, 50, 50}, L"x", WS_POPUP);
  ASSERT_TRUE(h);
  EXPECT_EQ(w.m_hWnd, h);
  EXPECT_EQ(w.SendMessage(msg_both, 1), 1);
  EXPECT_EQ(w.SendMessage(msg_both, 0), 100);  // not handled: the chained map answers
  EXPECT_EQ(w.SendMessage(msg_base_only), 100);
  EXPECT_EQ(w.SendMessage(msg_alt), 100);         // through the alternate map
  EXPECT_EQ(w.SendMessage(WM_GETTEXTLENGTH), 1);  // unhandled: DefWindowProc
  w.SendMessage(WM_COMMAND, MAKEWPARAM(7, 3), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(8, 3), 0);
  // Id 8 has no entry in the map, so the second command leaves no record.
  EXPECT_EQ(w.commands, std::vector<LONG>{MAKELONG(7, 3)});
  ::DestroyWindow(h);
  // DestroyWindow is synchronous: when it returns, the final message has been delivered and the
  // handle cleared.
  EXPECT_TRUE(w.final_seen);
  EXPECT_EQ(w.m_hWnd, nullptr);
}

// A control class the tests superclass and subclass: answers msg_base_only with 5.
LPCWSTR base_control_class() {
  // The static initializer registers the class on the first call only; later calls just return the
  // name.
  static bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"pls_base_control";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      return m == msg_base_only ? 5 : DefWindowProcW(h, m, w, l);
    };
    return RegisterClassExW(&wc) != 0;
  }();
  (void)done;
  return L"pls_base_control";
}

// One map serves both ways of attaching: Create on a superclass and SubclassWindow on an existing
// window. Whatever it does not handle goes to the control's own procedure, which is where the 5
// comes from.
class super : public CWindowImpl<super> {
 public:
  DECLARE_WND_SUPERCLASS(L"pls_super_control", base_control_class())
  BEGIN_MSG_MAP(super)
  MESSAGE_HANDLER(msg_both, on_both)
  END_MSG_MAP()
  LRESULT on_both(UINT, WPARAM, LPARAM, BOOL&) { return 9; }
};

TEST(atl_window, superclassed_and_subclassed_windows_pass_the_rest_to_the_original_procedure) {
  gui_driver gui;
  super s;
  HWND h = s.Create(nullptr, RECT{0, 0, 10, 10}, nullptr, WS_POPUP);
  ASSERT_TRUE(h);
  EXPECT_EQ(::SendMessageW(h, msg_both, 0, 0), 9);
  EXPECT_EQ(::SendMessageW(h, msg_base_only, 0, 0), 5);

  HWND plain = CreateWindowExW(0, base_control_class(), L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  super sub;
  ASSERT_TRUE(sub.SubclassWindow(plain));
  EXPECT_EQ(::SendMessageW(plain, msg_both, 0, 0), 9);
  EXPECT_EQ(::SendMessageW(plain, msg_base_only, 0, 0), 5);
  EXPECT_EQ(sub.UnsubclassWindow(), plain);
  // With the map detached, msg_both reaches DefWindowProc by way of the control's procedure and
  // yields 0 instead of 9.
  EXPECT_EQ(::SendMessageW(plain, msg_both, 0, 0), 0);
  ::DestroyWindow(plain);
  ::DestroyWindow(h);
}

class reflecting_parent : public CWindowImpl<reflecting_parent> {
 public:
  BEGIN_MSG_MAP(reflecting_parent)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// The order of the entries matters: the default reflection handler takes the reflected messages
// that are left over, so it has to follow the command handler and the custom draw map.
class reflected_child : public CWindowImpl<reflected_child>, public CCustomDraw<reflected_child> {
 public:
  BEGIN_MSG_MAP(reflected_child)
  MESSAGE_HANDLER(OCM_COMMAND, on_reflected_command)
  CHAIN_MSG_MAP_ALT(CCustomDraw<reflected_child>, 1)
  DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()
  LRESULT on_reflected_command(UINT, WPARAM w, LPARAM, BOOL&) {
    command = w;
    return 0;
  }
  // This result asks the sender for a notification per item. The test plays the control and sends
  // the item stage by hand.
  DWORD OnPrePaint(int, NMCUSTOMDRAW*) { return CDRF_NOTIFYITEMDRAW; }
  DWORD OnItemPrePaint(int, NMCUSTOMDRAW* cd) {
    items.push_back(cd->dwItemSpec);
    return CDRF_SKIPDEFAULT;
  }
  WPARAM command = 0;
  std::vector<DWORD_PTR> items;
};

TEST(atl_window, a_parent_reflects_control_notifications_back_to_the_control) {
  gui_driver gui;
  message_spy spy;
  reflecting_parent parent;
  reflected_child child;
  parent.Create(nullptr, RECT{0, 0, 100, 100}, nullptr, WS_POPUP);
  child.Create(parent, RECT{0, 0, 10, 10}, nullptr, WS_CHILD | WS_VISIBLE, 0, 42);
  ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(42, 0x400), reinterpret_cast<LPARAM>(child.m_hWnd));
  EXPECT_EQ(child.command, MAKEWPARAM(42, 0x400));
  // 0x2111 is WM_COMMAND (0x0111) plus the reflection offset 0x2000, the same value as
  // OCM_COMMAND.
  EXPECT_EQ(spy.messages_of(child, {0x2111}).size(), 1u);

  NMCUSTOMDRAW cd{};
  cd.hdr = NMHDR{child, 42, NM_CUSTOMDRAW};
  cd.dwDrawStage = CDDS_PREPAINT;
  EXPECT_EQ(::SendMessageW(parent, WM_NOTIFY, 42, reinterpret_cast<LPARAM>(&cd)), CDRF_NOTIFYITEMDRAW);
  cd.dwDrawStage = CDDS_ITEMPREPAINT;
  cd.dwItemSpec = 3;
  EXPECT_EQ(::SendMessageW(parent, WM_NOTIFY, 42, reinterpret_cast<LPARAM>(&cd)), CDRF_SKIPDEFAULT);
  EXPECT_EQ(child.items, std::vector<DWORD_PTR>{3});
  EXPECT_EQ(spy.messages_of(child, {OCM_NOTIFY}).size(), 2u);

  // A reflected colour message the control leaves alone gets the default colours.
  HDC dc = child.GetDC();
  EXPECT_NE(
      ::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child.m_hWnd)),
      0);
  child.ReleaseDC(dc);
  // A menu command (no control) is not reflected.
  spy.clear();
  ::SendMessageW(parent, WM_COMMAND, 5, 0);
  // A zero lParam names no control window to reflect to. The spy was cleared first so that the
  // earlier reflected command cannot count here.
  EXPECT_TRUE(spy.messages_of(child, {0x2111}).empty());
  parent.DestroyWindow();
}

// Ends the loop the first time the queue runs dry.
struct quitting_idle : CIdleHandler {
  int runs = 0;
  BOOL OnIdle() override {
    // The exit code 4 comes back as the result of Run.
    if (++runs == 1) PostQuitMessage(4);
    return FALSE;
  }
};

struct eating_filter : CMessageFilter {
  UINT eat;
  std::vector<UINT> seen;
  explicit eating_filter(UINT e) : eat(e) {}
  BOOL PreTranslateMessage(MSG* m) override {
    seen.push_back(m->message);
    // TRUE consumes the message: neither the older filters nor the window get it.
    return m->message == eat;
  }
};

TEST(message_loop, filters_take_messages_newest_first_and_idle_handlers_run_when_the_queue_is_dry) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::vector<UINT> dispatched;
  // The lambda holds a reference to dispatched, so the window must be destroyed before that vector
  // goes out of scope.
  set_behaviour(w, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m >= WM_USER) dispatched.push_back(m);
    return std::nullopt;
  });
  CMessageLoop loop;
  ASSERT_TRUE(_Module.AddMessageLoop(&loop));
  EXPECT_EQ(_Module.GetMessageLoop(), &loop);
  eating_filter older(WM_USER + 1), newer(WM_USER + 2);
  quitting_idle idle;
  loop.AddMessageFilter(&older);
  loop.AddMessageFilter(&newer);
  loop.AddIdleHandler(&idle);
  PostMessageW(w, WM_USER + 1, 0, 0);
  PostMessageW(w, WM_USER + 2, 0, 0);
  PostMessageW(w, WM_USER + 3, 0, 0);
  EXPECT_EQ(loop.Run(), 4);
  // The newer filter ate +2 and the older one ate +1, which leaves +3 for the window.
  EXPECT_EQ(dispatched, std::vector<UINT>{WM_USER + 3});
  EXPECT_EQ(newer.seen.size(), 3u);                                      // WM_QUIT never reaches the filters
  EXPECT_EQ(older.seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));  // the newer one ate +2
  EXPECT_EQ(idle.runs, 1);
  _Module.RemoveMessageLoop();
  DestroyWindow(w);
}

TEST(atl_window, center_window_centres_on_the_owner_and_stays_on_the_work_area) {
  gui_driver gui;
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
  HWND popup = CreateWindowExW(0, test_window_class(), L"", WS_POPUP, 0, 0, 50, 40, owner, nullptr, nullptr, nullptr);
  CWindow(popup).CenterWindow();
  RECT r;
  GetWindowRect(popup, &r);
  // The owner's centre is (200, 150); taking off half of the 50 by 40 popup gives (175, 130).
  EXPECT_EQ(r.left, 175);
  EXPECT_EQ(r.top, 130);
  MoveWindow(owner, -150, -80, 200, 100, FALSE);
  CWindow(popup).CenterWindow();
  GetWindowRect(popup, &r);
  // The owner's centre is now (-50, -30), which would put the popup at (-75, -50); both
  // coordinates are pulled back to the work area's edge.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  DestroyWindow(owner);
}

}  // namespace
}  // namespace pls::gui::testing
