/*
 * Checks the per-window and per-class data that programs rely on to wrap or clone a window
 * procedure, plus extra bytes, ids, styles and properties. The two replacement procedures answer
 * WM_APP themselves or alter its result, and pass the rest to a saved procedure through
 * CallWindowProcW. That saved pointer sits in a namespace-level variable, as a plain callback
 * cannot capture one, so the test has to fill it before messages depend on it.
 */
#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

WNDPROC original = nullptr;
LRESULT CALLBACK doubling_subclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) return 2 * CallWindowProcW(original, hwnd, msg, wParam, lParam);
  return CallWindowProcW(original, hwnd, msg, wParam, lParam);
}

TEST(window_data, subclassing_through_the_procedure_slot_wraps_the_old_procedure) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  set_behaviour(w, [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_APP) return static_cast<LRESULT>(wp + 1);
    return std::nullopt;
  });
  // The slot returns the procedure it held, and that value serves twice: the wrapper calls it, and
  // the test puts it back. With wParam 4 the behaviour answers 4 + 1 = 5, which the wrapper
  // doubles to 10; once restored, the same message gives 5.
  original =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(doubling_subclass)));
  EXPECT_EQ(SendMessageW(w, WM_APP, 4, 0), 10);
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  EXPECT_EQ(SendMessageW(w, WM_APP, 4, 0), 5);
  DestroyWindow(w);
}

WNDPROC base_proc = nullptr;
LRESULT CALLBACK super_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) return 77;
  return CallWindowProcW(base_proc, hwnd, msg, wParam, lParam);
}

TEST(window_data, superclassing_takes_the_class_info_under_a_new_name) {
  gui_driver gui;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(nullptr, test_window_class(), &wc));
  EXPECT_TRUE(wc.style & CS_DBLCLKS);
  // The rest of the class data, such as its style, stays as copied, so the new class differs in
  // its procedure and name alone.
  base_proc = wc.lpfnWndProc;
  wc.lpfnWndProc = super_proc;
  wc.lpszClassName = L"pls_super";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // Names match whole and but for the case of ASCII letters.
  for (const wchar_t* other : {L"PLS_SUPE", L"pls_superx", L"pls_super ", L"", L"pls_\u0161uper"})
    EXPECT_EQ(CreateWindowExW(0, other, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr)
        << std::wstring(other).size();
  HWND w = CreateWindowExW(0, L"PLS_SUPER", L"title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SendMessageW(w, WM_APP, 0, 0), 77);
  wchar_t text[16];
  EXPECT_EQ(GetWindowTextW(w, text, 16), 5);  // the base procedure kept the text
  EXPECT_EQ(std::wstring(text), L"title");
  // The count includes the terminator, so three characters of room hold two letters, and the
  // result is the length without the terminator.
  EXPECT_EQ(GetWindowTextW(w, text, 3), 2);  // cut to the buffer
  EXPECT_EQ(std::wstring(text), L"ti");
  DestroyWindow(w);
}

TEST(window_data, extra_bytes_styles_ids_and_properties) {
  gui_driver gui;
  HWND parent = create_test_window(WS_POPUP, 0, 0, 10, 10);
  HWND w = create_test_window(WS_CHILD, 0, 0, 10, 10, parent, 0, 1027);
  EXPECT_EQ(GetDlgCtrlID(w), 1027);
  EXPECT_EQ(GetDlgItem(parent, 1027), w);
  // The setter returns the previous value, 0 for bytes not yet written. Index sizeof(LONG_PTR) is
  // the second slot, and twice that is the first index out of range. A read there also gives 0, so
  // the last error tells it from a stored zero.
  EXPECT_EQ(SetWindowLongPtrW(w, sizeof(LONG_PTR), 99), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, sizeof(LONG_PTR)), 99);
  EXPECT_EQ(GetWindowLongPtrW(w, 2 * sizeof(LONG_PTR)), 0);  // past the class's bytes
  EXPECT_EQ(GetLastError(), 1413u);
  SetWindowLongPtrW(w, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);

  // Created after the earlier calls, so that it records the style change alone.
  message_spy spy;
  SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) | WS_TABSTOP);
  EXPECT_EQ(spy.messages_of(w, {WM_STYLECHANGING, WM_STYLECHANGED}),
            (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP);

  int marker = 0;
  SetPropW(w, L"owner", &marker);
  EXPECT_EQ(GetPropW(w, L"owner"), &marker);
  EXPECT_EQ(RemovePropW(w, L"owner"), &marker);
  EXPECT_EQ(GetPropW(w, L"owner"), nullptr);
  DestroyWindow(parent);
}

}  // namespace
}  // namespace pls::gui::testing
