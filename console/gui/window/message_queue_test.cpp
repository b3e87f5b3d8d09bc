/*
 * Checks the message queue from outside, through the calls a program makes: what is posted, sent,
 * timed, invalidated or hooked must come out in the right order and number. Where the paints of
 * window creation would spoil a count, a test pumps them away before it starts a message_spy. Time
 * stands still until gui.advance moves it, so due times can be worked out exactly. Hooks,
 * observers and the event source sit in the process-wide registry or the thread's queue, so a test
 * that sets one also takes it out again. Helper threads are joined before the window they use is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

TEST(message_queue, posts_from_another_thread_arrive_in_order) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  constexpr int count = 2000;
  // Odd numbers go by window and even ones by thread id, so they come out in order only if both
  // routes feed the same queue.
  auto post_range = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (i % 2)
        PostMessageW(w, WM_APP, static_cast<WPARAM>(i), 0);
      else
        PostThreadMessageW(GetWindowThreadProcessId(w, nullptr), WM_APP, static_cast<WPARAM>(i), 0);
    }
  };
  // The first half lands before this thread has ever looked at its queue: creating the window made it.
  std::thread(post_range, 0, count / 2).join();
  // The second half arrives while this thread waits in GetMessageW.
  std::thread poster([&] {
    post_range(count / 2, count);
    // Posted last by the same thread, so once the reader sees it, the numbers before it have been
    // taken.
    PostMessageW(w, WM_APP + 1, 0, 0);
  });
  std::vector<WPARAM> got;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0)) {
    if (m.message == WM_APP) got.push_back(m.wParam);
    if (m.message == WM_APP + 1) break;
    DispatchMessageW(&m);
  }
  poster.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], static_cast<WPARAM>(i));
  DestroyWindow(w);
}

TEST(message_queue, send_from_another_thread_runs_on_the_owner_and_returns_its_answer) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  DWORD ran_on = 0;
  set_behaviour(w, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_APP) return std::nullopt;
    ran_on = GetCurrentThreadId();
    return static_cast<LRESULT>(wp * 2);
  });
  // Zero stands for "no answer yet"; that works because the real answer, 21 * 2 = 42, is not zero.
  std::atomic<LRESULT> answer{0};
  std::thread sender([&] { answer = SendMessageW(w, WM_APP, 21, 0); });
  while (answer == 0) {
    MSG m;
    // The sent message runs inside this call, before it looks for posted ones, so the sender can
    // be answered even when it returns FALSE. If this thread stopped looking at its queue, the
    // sender would go on waiting.
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ran_on, GetCurrentThreadId());
  DestroyWindow(w);
}

// Quit is a flag looked at after the posted messages, not an entry among them, so 2 still comes
// out ahead of it though it was posted later.
TEST(message_queue, quit_comes_after_what_was_posted_before_it) {
  gui_driver gui;
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 0);
  PostQuitMessage(3);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 2, 0);
  MSG m;
  std::vector<WPARAM> order;
  while (GetMessageW(&m, nullptr, 0, 0)) order.push_back(m.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  // Taking WM_QUIT cleared the flag, so it is not reported a second time.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(message_queue, timers_fire_on_the_driven_clock_and_coalesce) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  message_spy spy;
  ASSERT_EQ(SetTimer(w, 5, 100, nullptr), 5u);
  gui.advance(99);
  EXPECT_TRUE(spy.only({WM_TIMER}).empty());
  gui.advance(1);
  ASSERT_EQ(spy.only({WM_TIMER}).size(), 1u);
  EXPECT_EQ(spy.only({WM_TIMER})[0].wParam, 5u);
  gui.advance(350);  // three periods late: still one message
  EXPECT_EQ(spy.only({WM_TIMER}).size(), 2u);
  // The late message was taken at 450 ms after SetTimer, and the next period counts from there:
  // due at 550, which this step just reaches.
  gui.advance(100);
  EXPECT_EQ(spy.only({WM_TIMER}).size(), 3u);
  // Setting it again restarts the period.
  gui.advance(50);
  // At 600 this moves the due time from 650 to 700, so the step to 660 passes the old time without
  // a message.
  SetTimer(w, 5, 100, nullptr);
  gui.advance(60);
  EXPECT_EQ(spy.only({WM_TIMER}).size(), 3u);
  ASSERT_TRUE(KillTimer(w, 5));
  gui.advance(1000);
  EXPECT_EQ(spy.only({WM_TIMER}).size(), 3u);
  EXPECT_FALSE(KillTimer(w, 5));

  SetTimer(w, 6, 10, nullptr);
  DestroyWindow(w);  // its timers go with it
  EXPECT_EQ(gui.pump(), 0);
  gui.advance(100);
}

// Kept at file level because a TIMERPROC is a plain function pointer and cannot capture; the test
// resets it before use.
int thread_timer_calls = 0;
void CALLBACK on_thread_timer(HWND hwnd, UINT msg, UINT_PTR, DWORD) {
  EXPECT_EQ(hwnd, nullptr);
  EXPECT_EQ(msg, WM_TIMER);
  ++thread_timer_calls;
}

TEST(message_queue, thread_timers_get_their_own_id_and_call_their_procedure) {
  gui_driver gui;
  thread_timer_calls = 0;
  // With no window and id 0 the timer gets a fresh id, so the second call adds a timer instead of
  // replacing the first.
  UINT_PTR a = SetTimer(nullptr, 0, 1000, on_thread_timer);
  UINT_PTR b = SetTimer(nullptr, 0, 1000, on_thread_timer);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  gui.advance(1000);
  EXPECT_EQ(thread_timer_calls, 2);
  KillTimer(nullptr, a);
  KillTimer(nullptr, b);
  gui.advance(5000);
  EXPECT_EQ(thread_timer_calls, 2);
}

TEST(message_queue, invalid_windows_get_one_paint_and_update_now_paints_at_once) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  gui.pump();
  message_spy spy;
  RECT r{10, 10, 20, 20};
  InvalidateRect(w, &r, TRUE);
  RECT update;
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_TRUE(EqualRect(&update, &r));
  gui.pump();
  EXPECT_EQ(spy.only({WM_PAINT}).size(), 1u);
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));

  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  auto paints = spy.only({WM_PAINT});
  ASSERT_EQ(paints.size(), 2u);
  // UpdateWindow sends WM_PAINT straight to the window procedure, while the pumped one before it
  // came through the queue.
  EXPECT_EQ(paints[1].how, delivery::sent);

  ShowWindow(w, SW_HIDE);
  InvalidateRect(w, nullptr, FALSE);
  gui.pump();
  EXPECT_EQ(spy.only({WM_PAINT}).size(), 2u);  // hidden windows are not painted
  DestroyWindow(w);
}

TEST(message_queue, painting_waits_while_redraw_is_off_and_then_covers_the_children) {
  gui_driver gui;
  HWND parent = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND child = create_test_window(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, parent);
  gui.pump();
  message_spy spy;
  SendMessageW(parent, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(parent, nullptr, TRUE);  // no WS_CLIPCHILDREN: the child is invalid too
  gui.pump();
  EXPECT_TRUE(spy.only({WM_PAINT}).empty());
  SendMessageW(parent, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(spy.messages_of(parent, {WM_PAINT}).size(), 1u);
  EXPECT_EQ(spy.messages_of(child, {WM_PAINT}).size(), 1u);
  // RDW_UPDATENOW has painted both windows already, so no paint is left for the queue.
  EXPECT_EQ(gui.pump(), 0);
  DestroyWindow(parent);
}

TEST(message_queue, filters_pick_by_window_and_range) {
  gui_driver gui;
  HWND a = create_test_window(WS_POPUP, 0, 0, 10, 10);
  HWND b = create_test_window(WS_POPUP, 0, 0, 10, 10);
  PostMessageW(a, WM_APP, 1, 0);
  PostMessageW(b, WM_APP, 2, 0);
  PostMessageW(a, WM_USER, 3, 0);
  MSG m;
  // The older message for the other window is skipped, not lost: it is taken further down.
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);
  // Equal bounds pick one message; 0 and 0 would mean no range at all. PM_NOREMOVE leaves 3 in the
  // queue, so there is something to drop when its window is destroyed.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  DestroyWindow(a);  // what was posted to a destroyed window is dropped
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(b);
}

// The hook procedure needs its own handle to find the next hook, and a plain function has no other
// way to get it.
HHOOK outer_hook = nullptr;
int chained = 0;

// Rewrites the messages it sees, then lets the next hook in the chain look.
LRESULT CALLBACK rewrite_hook(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  // lParam points at the caller's own MSG, so the change shows in what PeekMessageW returns: 1
  // becomes 101.
  if (code == HC_ACTION && wParam == PM_REMOVE && m->message == WM_APP) m->wParam += 100;
  return CallNextHookEx(outer_hook, code, wParam, lParam);
}

// Ends the chain, as it does not call CallNextHookEx.
LRESULT CALLBACK counting_hook(int, WPARAM, LPARAM lParam) {
  if (reinterpret_cast<MSG*>(lParam)->message == WM_APP) ++chained;
  return 0;
}

TEST(message_queue, get_message_hooks_see_and_may_change_each_message_newest_first) {
  gui_driver gui;
  chained = 0;
  HHOOK inner = SetWindowsHookExW(WH_GETMESSAGE, counting_hook, nullptr, GetCurrentThreadId());
  // Set later, so it comes first in the chain; the queue calls just the first hook, and
  // counting_hook is reached through CallNextHookEx.
  outer_hook = SetWindowsHookExW(WH_GETMESSAGE, rewrite_hook, nullptr, GetCurrentThreadId());
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 101u);
  EXPECT_EQ(chained, 1);
  UnhookWindowsHookEx(outer_hook);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(chained, 2);
  UnhookWindowsHookEx(inner);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(chained, 2);
}

TEST(message_queue, observers_change_between_messages_never_during_one) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::vector<std::string> heard;
  int late = 0;
  // Captured by reference, since the id is known only after the observer has been made and added.
  int once = 0;
  // The first observer removes itself and adds another as it hears the first message: it is still told
  // that message whole, the one it added is not; from the next message on only the added one hears.
  once = add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM, delivery) {
    if (h != w || msg != WM_APP) return;
    heard.push_back("once " + std::to_string(wParam));
    // A delivery holds on to the list it started with, so the observer now running stays alive and
    // only later messages see the change.
    remove_message_observer(once);
    // Observers are told in order of their ids, and this one gets a higher id than steady: "posted
    // 2" is heard before "late 2".
    late = add_message_observer([&](HWND h2, UINT msg2, WPARAM wParam2, LPARAM, delivery) {
      if (h2 == w && msg2 == WM_APP) heard.push_back("late " + std::to_string(wParam2));
    });
  });
  const int steady = add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM, delivery how) {
    if (h == w && msg == WM_APP)
      heard.push_back((how == delivery::sent ? "sent " : "posted ") + std::to_string(wParam));
  });
  SendMessageW(w, WM_APP, 1, 0);
  PostMessageW(w, WM_APP, 2, 0);
  gui.pump();
  remove_message_observer(late);
  remove_message_observer(steady);
  remove_message_observer(steady);  // gone already: nothing happens
  // Nobody is listening any more, so 3 must not appear in what was heard.
  SendMessageW(w, WM_APP, 3, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"once 1", "sent 1", "posted 2", "late 2"}));
  DestroyWindow(w);
}

TEST(message_queue, registered_messages_are_shared_by_name_without_case) {
  UINT a = RegisterWindowMessageW(L"PLS_Network_Switch");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names are compared in upper case, so this finds the first entry and gives back its number.
  EXPECT_EQ(RegisterWindowMessageW(L"pls_network_switch"), a);
  EXPECT_NE(RegisterWindowMessageW(L"pls_media_switch"), a);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

// A display backend whose reading of events activates a window, as a window manager's focus report does.
struct activating_display : event_source {
  HWND activate = nullptr;
  std::function<void()> on_wait;
  void idle() override {
    // The exchange makes the activation happen once; later calls of idle find null and do nothing.
    if (HWND h = std::exchange(activate, nullptr)) input_focus_changed(h);
  }
  void wait(int) override { on_wait(); }
  // Nothing to do, because wait never blocks here: it runs on_wait and returns.
  void wake() override {}
};

TEST(message_queue, what_the_display_activated_is_painted_before_the_loop_waits_again) {
  gui_driver gui;
  HWND h = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100);
  HWND other = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 0, 200, 100);
  gui.pump();
  // The window shown last is active, so activating h is a real change that needs its caption
  // painted.
  ASSERT_EQ(GetActiveWindow(), other);
  activating_display display;
  display.activate = h;
  message_spy spy;
  bool frame_painted_before_wait = false;
  // Must be set before the loop runs, as calling an empty std::function throws.
  display.on_wait = [&] {
    frame_painted_before_wait = !spy.messages_of(h, {WM_PAINT, WM_NCPAINT}).empty();
    // Ends the loop below, which stops at WM_APP.
    PostMessageW(h, WM_APP, 0, 0);
  };
  set_event_source(&display);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_APP) DispatchMessageW(&m);
  // The queue keeps a bare pointer to the local display, so it is cleared before the windows go
  // and before display itself does.
  set_event_source(nullptr);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_TRUE(frame_painted_before_wait) << "the active caption showed only after the next input";
  DestroyWindow(other);
  DestroyWindow(h);
}

}  // namespace
}  // namespace pls::gui::testing
