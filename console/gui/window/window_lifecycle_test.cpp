/*
 * Creates and destroys windows through the public calls and checks return values, error codes and
 * message order. Each test starts its own gui_driver before touching a window. Where order
 * matters, a message_spy records what windows receive, and clearing it between phases lets
 * destruction be compared apart from creation. The cases cover handle reuse, refused creation,
 * class name matching, ownership and calls from a foreign thread.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>
#include <thread>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

using message_list = std::vector<std::pair<HWND, UINT>>;

// Drops wParam and lParam so that a whole sequence across several windows can be compared in one
// step.
message_list pairs(const std::vector<spied_message>& seen) {
  message_list out;
  for (const auto& m : seen) out.emplace_back(m.hwnd, m.message);
  return out;
}

TEST(window_lifecycle, creation_and_destruction_follow_the_documented_order) {
  gui_driver gui;
  message_spy spy;
  HWND parent = create_test_window(WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  HWND first = create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, 0, 1);
  HWND second = create_test_window(WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, parent, 0, 2);
  ASSERT_TRUE(parent && first && second);

  // The two destroy messages are in the filter though none is expected, so a stray one during
  // creation fails the comparison.
  for (HWND w : {parent, first, second})
    EXPECT_EQ(spy.messages_of(w, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // The parent hears about each child once it exists.
  auto notes = spy.only({WM_PARENTNOTIFY});
  // Two notes for three windows, since the parent has no parent of its own to tell.
  ASSERT_EQ(notes.size(), 2u);
  // WM_CREATE is 1 and the first child's id is 1, so the expected value is 0x00010001.
  EXPECT_EQ(notes[0].wParam, MAKEWPARAM(WM_CREATE, 1));
  EXPECT_EQ(reinterpret_cast<HWND>(notes[0].lParam), first);

  spy.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  // Two full passes: WM_DESTROY goes from the parent down, then WM_NCDESTROY comes back up, so the
  // parent's record outlives its children's.
  EXPECT_EQ(pairs(spy.only({WM_DESTROY, WM_NCDESTROY})), (message_list{{parent, WM_DESTROY},
                                                                       {first, WM_DESTROY},
                                                                       {second, WM_DESTROY},
                                                                       {first, WM_NCDESTROY},
                                                                       {second, WM_NCDESTROY},
                                                                       {parent, WM_NCDESTROY}}));
  for (HWND w : {parent, first, second}) EXPECT_FALSE(IsWindow(w));
}

TEST(window_lifecycle, handles_of_destroyed_windows_never_come_back) {
  gui_driver gui;
  HWND gone = create_test_window(WS_POPUP, 0, 0, 10, 10);
  // This child goes only through its parent's destruction, so that path is checked for handle
  // reuse too.
  HWND gone_child = create_test_window(WS_CHILD, 0, 0, 5, 5, gone);
  DestroyWindow(gone);
  std::set<HWND> fresh;
  for (int i = 0; i < 1000; ++i) {
    HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(w, nullptr);
    fresh.insert(w);
    DestroyWindow(w);
  }
  // The set drops duplicates, so a size of 1000 means that no handle was given out twice.
  EXPECT_EQ(fresh.size(), 1000u);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(IsWindow(gone_child));
  EXPECT_EQ(fresh.count(gone) + fresh.count(gone_child), 0u);
  for (HWND w : fresh) EXPECT_LE(reinterpret_cast<uintptr_t>(w), 0x7FFFFFFFu);  // fits a 4-byte message value
  // A dead handle makes the send answer 0 with an error code, and the post below fails instead of
  // queueing.
  EXPECT_EQ(SendMessageW(gone, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
}

TEST(window_lifecycle, refusals_in_creation_leave_no_window) {
  gui_driver gui;
  // WM_CREATE answering -1 destroys the half-made window; the caller gets nothing.
  message_spy spy;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"refuses_create";
  // Other messages get the default answer, so WM_NCCREATE succeeds and creation gets as far as
  // WM_CREATE.
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProcW(h, m, w, l);
  };
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND w = CreateWindowExW(0, L"refuses_create", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(w, nullptr);
  auto seen = spy.only({WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  // One message of each kind: refusing at WM_CREATE still brings the full teardown.
  ASSERT_EQ(seen.size(), 3u);
  // The caller got no handle, so the spy's record is the only place to find it.
  EXPECT_FALSE(IsWindow(seen[0].hwnd));

  EXPECT_EQ(CreateWindowExW(0, L"no such class", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(create_test_window(WS_CHILD, 0, 0, 1, 1, nullptr), nullptr);  // a child needs a parent
}

TEST(window_lifecycle, class_names_match_whole_in_either_ascii_case) {
  gui_driver gui;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  // One plain name and one starting with a letter outside ASCII, to show where case folding stops.
  for (const wchar_t* name : {L"Named_Class", L"\u00fcber_class"}) {
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  const struct {
    const wchar_t* asked;
    bool found;
  } cases[] = {
      {L"Named_Class", true},     {L"named_class", true},      {L"NAMED_CLASS", true},
      {L"Named_Clas", false},     {L"Named_Class2", false},    {L"", false},
      {L"\u00fcBER_CLASS", true}, {L"\u00dcber_class", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asked, c.asked + wcslen(c.asked)));
    HWND w = CreateWindowExW(0, c.asked, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(w != nullptr, c.found);
    if (w) DestroyWindow(w);
  }
  // The loop destroyed every window it made, so no window of either class stands in the way of
  // unregistering.
  for (const wchar_t* name : {L"Named_Class", L"\u00fcber_class"}) UnregisterClassW(name, nullptr);
}

TEST(window_lifecycle, owned_windows_go_before_their_owner) {
  gui_driver gui;
  message_spy spy;
  HWND owner = create_test_window(WS_OVERLAPPED, 0, 0, 100, 100);
  HWND owned = create_test_window(WS_POPUP, 0, 0, 50, 50, owner);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(owned), owner);  // a popup's parent is its owner
  spy.clear();
  DestroyWindow(owner);
  // The owned popup finishes its whole teardown before the owner's last message.
  EXPECT_EQ(pairs(spy.only({WM_NCDESTROY})), (message_list{{owned, WM_NCDESTROY}, {owner, WM_NCDESTROY}}));
}

TEST(window_lifecycle, class_cannot_go_while_it_has_windows) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  EXPECT_FALSE(UnregisterClassW(test_window_class(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(w);
}

TEST(window_lifecycle, destroy_from_another_thread_is_refused) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  // Starts as TRUE so that FALSE can only come from the call on the other thread.
  BOOL result = TRUE;
  std::thread([&] { result = DestroyWindow(w); }).join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(IsWindow(w));
  DestroyWindow(w);
}

}  // namespace
}  // namespace pls::gui::testing
