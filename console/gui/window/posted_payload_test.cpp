#include "console/gui/window/posted_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// Payloads that count their own frees.
int frees = 0;
void count_free(void* p) {
  ++frees;
  delete static_cast<std::wstring*>(p);
}

struct payload_fixture : ::testing::Test {
  payload_fixture() { frees = 0; }
  gui_driver gui;
};

TEST_F(payload_fixture, the_receiver_reads_the_payload_while_handling_and_the_layer_frees_it_after) {
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::wstring seen;
  int frees_while_handling = -1;
  set_behaviour(w, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg != WM_APP) return std::nullopt;
    seen = *reinterpret_cast<std::wstring*>(lParam);
    frees_while_handling = frees;
    return 0;
  });
  ASSERT_TRUE(
      post_with_payload(w, WM_APP, 1, new std::wstring(L"edit_name"), count_free, payload_after_dispatch::layer_frees));
  EXPECT_EQ(frees, 0);
  gui.pump();
  EXPECT_EQ(seen, L"edit_name");
  EXPECT_EQ(frees_while_handling, 0);
  EXPECT_EQ(frees, 1);
  DestroyWindow(w);
}

TEST_F(payload_fixture, a_receiver_owned_payload_is_not_freed_after_dispatch) {
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::unique_ptr<wchar_t[]> kept;
  set_behaviour(w, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_APP) kept.reset(reinterpret_cast<wchar_t*>(lParam));
    return std::nullopt;
  });
  auto copy = std::make_unique<wchar_t[]>(4);
  wcscpy(copy.get(), L"Log");
  wchar_t* raw = copy.get();
  ASSERT_TRUE(post_owned(w, WM_APP, 0, std::move(copy), payload_after_dispatch::receiver_owns));
  gui.pump();
  ASSERT_EQ(kept.get(), raw);  // still alive and now the receiver's
  EXPECT_STREQ(kept.get(), L"Log");
  DestroyWindow(w);
}

// Every way a message can miss its window frees the payload exactly once, whoever would have owned it.
TEST_F(payload_fixture, undelivered_payloads_are_freed_once) {
  for (auto after : {payload_after_dispatch::layer_frees, payload_after_dispatch::receiver_owns}) {
    frees = 0;
    HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
    // The window goes with the message still queued.
    post_with_payload(w, WM_APP, 0, new std::wstring(L"a"), count_free, after);
    DestroyWindow(w);
    EXPECT_EQ(frees, 1);
    gui.pump();
    EXPECT_EQ(frees, 1);
    // Posting to a window that is gone fails and frees.
    EXPECT_FALSE(post_with_payload(w, WM_APP, 0, new std::wstring(L"b"), count_free, after));
    EXPECT_EQ(frees, 2);
    EXPECT_FALSE(post_with_payload(nullptr, WM_APP, 0, new std::wstring(L"c"), count_free, after));
    EXPECT_EQ(frees, 3);
    // Taken from the queue but not dispatched yet: still readable while other messages come and go (a
    // loop's filter may look at it first), freed when its window goes.
    HWND v = create_test_window(WS_POPUP, 0, 0, 10, 10);
    post_with_payload(v, WM_APP, 0, new std::wstring(L"d"), count_free, after);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, v, WM_APP, WM_APP, PM_REMOVE));
    PostMessageW(v, WM_APP + 1, 0, 0);
    gui.pump();
    EXPECT_EQ(*reinterpret_cast<std::wstring*>(m.lParam), L"d");
    EXPECT_EQ(frees, 3);
    DestroyWindow(v);
    EXPECT_EQ(frees, 4);
    DispatchMessageW(&m);  // the window is gone: nothing delivered, nothing freed twice
    EXPECT_EQ(frees, 4);
    // Swallowed for good: only so many are kept.
    HWND u = create_test_window(WS_POPUP, 0, 0, 10, 10);
    for (int i = 0; i < 300; ++i) {
      post_with_payload(u, WM_APP, 0, new std::wstring(L"s"), count_free, after);
      ASSERT_TRUE(PeekMessageW(&m, u, WM_APP, WM_APP, PM_REMOVE));
    }
    EXPECT_EQ(frees, 4 + 300 - 256);
    DestroyWindow(u);
    EXPECT_EQ(frees, 4 + 300);
  }
}

TEST_F(payload_fixture, a_nested_loop_in_the_handler_leaves_the_payload_alive) {
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::wstring after_nested;
  set_behaviour(w, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_APP) {
      gui.pump();  // a modal loop inside the handler
      after_nested = *reinterpret_cast<std::wstring*>(lParam);
    }
    return std::nullopt;
  });
  post_with_payload(w, WM_APP, 0, new std::wstring(L"kept"), count_free, payload_after_dispatch::layer_frees);
  post_with_payload(w, WM_APP + 1, 0, new std::wstring(L"other"), count_free, payload_after_dispatch::layer_frees);
  gui.pump();
  EXPECT_EQ(after_nested, L"kept");
  EXPECT_EQ(frees, 2);
  DestroyWindow(w);
}

TEST_F(payload_fixture, a_filter_that_takes_other_messages_before_dispatch_leaves_the_payload_alive) {
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  std::wstring seen;
  set_behaviour(w, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_APP) seen = *reinterpret_cast<std::wstring*>(lParam);
    return std::nullopt;
  });
  post_with_payload(w, WM_APP, 0, new std::wstring(L"name"), count_free, payload_after_dispatch::layer_frees);
  PostMessageW(w, WM_APP + 1, 0, 0);
  MSG m, other;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&other, nullptr, 0, 0, PM_REMOVE));  // what a coalescing filter does
  EXPECT_EQ(frees, 0);
  DispatchMessageW(&m);
  EXPECT_EQ(seen, L"name");
  EXPECT_EQ(frees, 1);
  DestroyWindow(w);
  EXPECT_EQ(frees, 1);
}

TEST_F(payload_fixture, a_queue_that_ends_frees_what_it_still_holds) {
  std::thread([] {
    HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
    post_with_payload(w, WM_APP, 0, new std::wstring(L"x"), count_free, payload_after_dispatch::receiver_owns);
    // The window is left alive: the thread ends with the message queued.
  }).join();
  EXPECT_EQ(frees, 1);
}

}  // namespace
}  // namespace pls::gui::testing
