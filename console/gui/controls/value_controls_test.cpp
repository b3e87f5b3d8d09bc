#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/clipboard.h"

namespace pls::gui::testing {
namespace {

struct scroll_seen {
  WORD code;
  WORD pos;
};

TEST(trackbar, dragging_the_thumb_reports_each_new_position_then_the_end) {
  control_host f;
  std::vector<scroll_seen> seen;
  set_behaviour(f.parent, [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_HSCROLL) seen.push_back({LOWORD(wParam), HIWORD(wParam)});
    return std::nullopt;
  });
  HWND bar = f.make(TRACKBAR_CLASSW, TBS_FIXEDLENGTH | TBS_DOWNISLEFT, 3, 10, 10, 216, 30, L"");
  SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
  SendMessageW(bar, TBM_SETTHUMBLENGTH, 16, 0);
  RECT channel, thumb;
  SendMessageW(bar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  SendMessageW(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  EXPECT_EQ(thumb.right - thumb.left, 8);
  EXPECT_EQ(thumb.left, channel.left);  // position 0 sits at the channel's start
  int step = (channel.right - channel.left - 8) / 3;
  int y = (thumb.top + thumb.bottom) / 2;
  f.gui.press(bar, thumb.left + 2, y);
  f.gui.move(bar, thumb.left + 2 + step, y);
  f.gui.move(bar, thumb.left + 2 + 2 * step + 3, y);
  f.gui.move(bar, thumb.left + 2 + 2 * step + 4, y);  // still position 2: nothing new to say
  f.gui.release(bar, thumb.left + 2 + 2 * step + 4, y);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].code, TB_THUMBTRACK);
  EXPECT_EQ(seen[0].pos, 1);
  EXPECT_EQ(seen[1].code, TB_THUMBTRACK);
  EXPECT_EQ(seen[1].pos, 2);
  EXPECT_EQ(seen[2].code, TB_THUMBPOSITION);
  EXPECT_EQ(seen[2].pos, 2);
  EXPECT_EQ(seen[3].code, TB_ENDTRACK);
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 2);
  f.gui.key(VK_RIGHT);  // keyboard steps reach the end and stay there
  f.gui.key(VK_RIGHT);
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 3);
  SendMessageW(bar, TBM_SETPOS, TRUE, 99);
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 3);
}

TEST(updown, a_click_writes_the_new_position_into_the_buddy) {
  control_host f;
  HWND buddy = f.make(L"EDIT", ES_NUMBER, 1, 10, 10, 60, 20, L"");
  HWND spin = f.make(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_AUTOBUDDY, 2, 70, 10, 16, 20, L"");
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), buddy);
  SendMessageW(spin, UDM_SETRANGE, 0, (static_cast<LPARAM>(0) << 16) | 2000);
  SendMessageW(spin, UDM_SETPOS, 0, 999);
  EXPECT_EQ(controls::text_of(buddy), L"999");
  f.gui.click(spin, 8, 3);  // upper half
  EXPECT_EQ(controls::text_of(buddy), L"1,000");
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS, 0, 0), MAKELONG(1000, 0));
  f.gui.click(spin, 8, 17);
  f.gui.click(spin, 8, 17);
  EXPECT_EQ(controls::text_of(buddy), L"998");
  SetWindowTextW(buddy, L"5");  // typed into the buddy: the next step starts there
  f.gui.click(spin, 8, 3);
  EXPECT_EQ(controls::text_of(buddy), L"6");
  // The parent may refuse a step.
  set_behaviour(f.parent, [](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UDN_DELTAPOS) return TRUE;
    return std::nullopt;
  });
  f.gui.click(spin, 8, 3);
  EXPECT_EQ(controls::text_of(buddy), L"6");
}

TEST(updown, default_range_runs_downwards_and_clamps) {
  control_host f;
  HWND spin = f.make(UPDOWN_CLASSW, 0, 2, 70, 10, 16, 20, L"");
  EXPECT_EQ(SendMessageW(spin, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  SendMessageW(spin, UDM_SETPOS, 0, 1);
  f.gui.click(spin, 8, 3);  // up moves toward the upper end, 0
  EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0);
  f.gui.click(spin, 8, 3);
  EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0);
}

TEST(ipaddress, set_and_get_round_trip_and_typing_moves_between_fields) {
  control_host f;
  HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
  struct address_case {
    DWORD set;
  } cases[] = {{0}, {0xFFFFFFFF}, {static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 20))}, {0x01020304}};
  for (auto c : cases) {
    SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(c.set));
    DWORD got = 1;
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&got)), 4);
    EXPECT_EQ(got, c.set);
  }
  SendMessageW(ip, IPM_CLEARADDRESS, 0, 0);
  EXPECT_TRUE(SendMessageW(ip, IPM_ISBLANK, 0, 0));
  f.codes.clear();
  SetFocus(ip);
  f.gui.type(L"10.0.300");
  f.gui.key(VK_TAB);  // the last 0 would have made 300: the third field keeps 30
  SetFocus(ip);
  DWORD got = 0;
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&got)), 3);
  EXPECT_EQ(got, static_cast<DWORD>(MAKEIPADDRESS(10, 0, 30, 0)));
  EXPECT_GT(f.count(5, EN_CHANGE), 0);
}

// Typed over an address already shown (the page's last value) or into a blank control: the address read
// back is the one typed. "<" stands for Backspace, "^" for a paste of the clipboard.
TEST(ipaddress, typed_sequences_read_back_as_typed) {
  struct typing_case {
    DWORD shown;  // 0xFFFFFFFF: blank
    const wchar_t* clipboard;
    const wchar_t* keys;
    int filled;
    DWORD expected;
  } cases[] = {
      {0xFFFFFFFF, L"", L"127.5.6.7", 4, static_cast<DWORD>(MAKEIPADDRESS(127, 5, 6, 7))},
      {static_cast<DWORD>(MAKEIPADDRESS(0, 1, 2, 3)), L"", L"127.5.6.7", 4,
       static_cast<DWORD>(MAKEIPADDRESS(127, 5, 6, 7))},
      {static_cast<DWORD>(MAKEIPADDRESS(9, 9, 9, 9)), L"", L"10.0.0.1", 4,
       static_cast<DWORD>(MAKEIPADDRESS(10, 0, 0, 1))},
      {static_cast<DWORD>(MAKEIPADDRESS(1, 2, 3, 4)), L"", L"255.255.255.0", 4,
       static_cast<DWORD>(MAKEIPADDRESS(255, 255, 255, 0))},
      {0xFFFFFFFF, L"", L"255.255.255.0", 4, static_cast<DWORD>(MAKEIPADDRESS(255, 255, 255, 0))},
      {0xFFFFFFFF, L"", L"1..2", 2, static_cast<DWORD>(MAKEIPADDRESS(1, 2, 0, 0))},
      {0xFFFFFFFF, L"", L"10.5<<<2.3.4.5", 4, static_cast<DWORD>(MAKEIPADDRESS(12, 3, 4, 5))},
      {static_cast<DWORD>(MAKEIPADDRESS(1, 2, 3, 4)), L"127.5.6.7", L"^", 4,
       static_cast<DWORD>(MAKEIPADDRESS(127, 5, 6, 7))},
      {0xFFFFFFFF, L" 10.20.30.40\n", L"^", 4, static_cast<DWORD>(MAKEIPADDRESS(10, 20, 30, 40))},
      {0xFFFFFFFF, L"1.2.3.400", L"^", 0, 0},  // not an address: the field's own paste refuses the dots
  };
  for (const typing_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.keys, c.keys + wcslen(c.keys)) << " over " << c.shown);
    control_host f;
    HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
    if (c.shown != 0xFFFFFFFF) SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(c.shown));
    put_selection(selection_kind::clipboard, c.clipboard);
    SetFocus(ip);
    for (const wchar_t* k = c.keys; *k; ++k) {
      if (*k == L'<')
        f.gui.key(VK_BACK);
      else if (*k == L'^')
        SendMessageW(GetFocus(), WM_PASTE, 0, 0);
      else
        f.gui.type(std::wstring(1, *k));
    }
    DWORD got = 0;
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&got)), c.filled);
    EXPECT_EQ(got, c.expected);
  }
}

// A field that holds a lone "0" with the caret anywhere in it: the digits typed replace the zero.
TEST(ipaddress, digits_typed_into_a_lone_zero_replace_it) {
  struct zero_case {
    int caret;  // where the caret stands in the "0" of the second field
    const wchar_t* keys;
    const wchar_t* shown;
    const wchar_t* next;  // the third field's text afterwards
  } cases[] = {
      {1, L"10", L"10", L"0"}, {0, L"10", L"10", L"0"},   {1, L"0", L"0", L"0"},
      {1, L"05", L"5", L"0"},  {1, L"255", L"255", L"0"}, {1, L"1234", L"123", L"4"},
  };
  for (const zero_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.keys, c.keys + wcslen(c.keys)) << " at " << c.caret);
    control_host f;
    HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
    SendMessageW(ip, IPM_SETADDRESS, 0, 0);
    SendMessageW(ip, IPM_SETFOCUS, 1, 0);
    HWND field = GetFocus();
    SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(c.caret), c.caret);
    f.gui.type(c.keys);
    EXPECT_EQ(controls::text_of(field), c.shown);
    SendMessageW(ip, IPM_SETFOCUS, 2, 0);
    EXPECT_EQ(controls::text_of(GetFocus()), c.next);
  }
}

// The four fields of an address control 150 pixels wide, as it lays them out: where a click lands in one.
enum class click_at { left, right };
POINT field_point(int field, click_at where) {
  const int dot = 6, width = (150 - 2 - 3 * dot) / 4;
  return POINT{1 + field * (width + dot) + (where == click_at::left ? 1 : width - 2), 11};
}

std::wstring shown_address(HWND ip) {
  std::wstring out;
  for (HWND f = GetWindow(ip, GW_CHILD); f; f = GetWindow(f, GW_HWNDNEXT))
    out += (out.empty() ? L"" : L".") + controls::text_of(f);
  return out;
}

int focused_field(HWND ip) {
  int k = 0;
  for (HWND f = GetWindow(ip, GW_CHILD); f; f = GetWindow(f, GW_HWNDNEXT), ++k)
    if (f == GetFocus()) return k;
  return -1;
}

// A click into a field, then keys: what the fields show, the address read back and the field left with the
// keyboard. "<" stands for Backspace, "{" for Home, "}" for End.
TEST(ipaddress, a_click_into_a_field_then_typing_gives_the_address_typed) {
  struct click_case {
    DWORD shown;
    int field;
    click_at where;
    const wchar_t* keys;
    const wchar_t* fields;
    int focus;
  } cases[] = {
      // A full field entered by a click: what is typed replaces it, wherever the click fell.
      {0xFFFFFFFF, 0, click_at::left, L"255.0.0.0", L"255.0.0.0", 3},
      {0xFFFFFFFF, 0, click_at::right, L"255.0.0.0", L"255.0.0.0", 3},
      {static_cast<DWORD>(MAKEIPADDRESS(127, 0, 0, 1)), 0, click_at::left, L"192.168.1.9", L"192.168.1.9", 3},
      {static_cast<DWORD>(MAKEIPADDRESS(127, 0, 0, 1)), 0, click_at::right, L"192.168.1.9.", L"192.168.1.9", 3},
      {static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 9)), 1, click_at::right, L"2", L"192.2.1.9", 1},
      {static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 9)), 1, click_at::left, L"10.0", L"192.10.0.9", 2},
      // A field with room keeps the caret where the click put it.
      {static_cast<DWORD>(MAKEIPADDRESS(127, 0, 0, 1)), 3, click_at::right, L"0", L"127.0.0.10", 3},
      {static_cast<DWORD>(MAKEIPADDRESS(10, 20, 30, 40)), 1, click_at::left, L"1", L"10.120.30.40", 1},
      {static_cast<DWORD>(MAKEIPADDRESS(10, 20, 30, 40)), 1, click_at::right, L"5.7", L"10.205.7.40", 2},
      // At the end of a full field a fourth digit goes on into the next one.
      {static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 9)), 1, click_at::right, L"}7", L"192.168.7.9", 2},
      {static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 9)), 1, click_at::right, L"}.3", L"192.168.3.9", 2},
      // Elsewhere in it, or at the end of the last field, the digit is refused and the keyboard stays.
      {static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 9)), 1, click_at::right, L"{7", L"192.168.1.9", 1},
      {static_cast<DWORD>(MAKEIPADDRESS(1, 2, 3, 255)), 3, click_at::right, L"}9", L"1.2.3.255", 3},
      {static_cast<DWORD>(MAKEIPADDRESS(1, 2, 3, 255)), 3, click_at::left, L"}9<4", L"1.2.3.254", 3},
  };
  for (const click_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.keys, c.keys + wcslen(c.keys)) << " into field " << c.field
                                      << (c.where == click_at::left ? " left" : " right"));
    control_host f;
    HWND other = f.make(L"EDIT", 0, 6, 10, 60, 80, 22, L"");
    HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
    SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(c.shown));
    SetFocus(other);
    f.gui.pump();
    POINT p = field_point(c.field, c.where);
    f.gui.click(ip, p.x, p.y);
    ASSERT_EQ(focused_field(ip), c.field);
    for (const wchar_t* k = c.keys; *k; ++k) {
      if (*k == L'<')
        f.gui.key(VK_BACK);
      else if (*k == L'{')
        f.gui.key(VK_HOME);
      else if (*k == L'}')
        f.gui.key(VK_END);
      else
        f.gui.type(std::wstring(1, *k));
    }
    EXPECT_EQ(shown_address(ip), c.fields);
    EXPECT_EQ(focused_field(ip), c.focus);
    DWORD stored = 0;
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&stored)), 4);
    unsigned a = 0, b = 0, d = 0, e = 0;
    ASSERT_EQ(swscanf(c.fields, L"%u.%u.%u.%u", &a, &b, &d, &e), 4);
    EXPECT_EQ(stored, static_cast<DWORD>(MAKEIPADDRESS(a, b, d, e)));
  }
}

// A number above 255 typed into any field of 10.20.30.40 (entered with its text selected): the digit that
// would pass 255 is refused, the field keeps what was typed before it and the keyboard stays there. The
// address read back is the one shown, and the parent heard only of the digits kept.
TEST(ipaddress, a_digit_that_would_pass_255_is_refused_and_the_field_keeps_its_text) {
  struct over_case {
    const wchar_t* typed;
    const wchar_t* kept;
  } const numbers[] = {{L"400", L"40"}, {L"256", L"25"}, {L"300", L"30"}};
  for (int field = 0; field < 4; ++field) {
    for (const over_case& c : numbers) {
      SCOPED_TRACE(::testing::Message() << std::string(c.typed, c.typed + 3) << " into field " << field);
      control_host f;
      HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
      SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(10, 20, 30, 40)));
      SendMessageW(ip, IPM_SETFOCUS, static_cast<WPARAM>(field), 0);
      f.codes.clear();
      f.gui.type(c.typed);
      std::wstring parts[] = {L"10", L"20", L"30", L"40"};
      parts[field] = c.kept;
      const std::wstring shown = parts[0] + L"." + parts[1] + L"." + parts[2] + L"." + parts[3];
      EXPECT_EQ(shown_address(ip), shown);
      EXPECT_EQ(focused_field(ip), field);
      DWORD stored = 0;
      EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&stored)), 4);
      const int kept = std::stoi(std::wstring(c.kept));
      const int expected[] = {field == 0 ? kept : 10, field == 1 ? kept : 20, field == 2 ? kept : 30,
                              field == 3 ? kept : 40};
      EXPECT_EQ(stored, static_cast<DWORD>(MAKEIPADDRESS(expected[0], expected[1], expected[2], expected[3])));
      EXPECT_EQ(f.count(5, EN_CHANGE), 2);
      // Leaving the field changes nothing of it.
      f.gui.key(VK_TAB);
      EXPECT_EQ(shown_address(ip), shown);
    }
  }
}

// A paste into a field of 10.20.30.40: a whole address fills the four fields (Ctrl+V and the middle
// button alike); digits go into the field where they keep it within 255, else the field stays as it was.
TEST(ipaddress, a_paste_fills_the_address_or_stays_within_255) {
  enum class how { ctrl_v, middle_button };
  struct paste_case {
    how by;
    int field;
    const wchar_t* text;
    const wchar_t* shown;
    int focus;
  } const cases[] = {
      {how::ctrl_v, 1, L"192.168.1.9", L"192.168.1.9", 3},
      {how::middle_button, 1, L"192.168.1.9", L"192.168.1.9", 3},
      {how::middle_button, 0, L" 10.0.0.1\n", L"10.0.0.1", 3},
      {how::ctrl_v, 2, L"255", L"10.20.255.40", 2},
      {how::ctrl_v, 2, L"300", L"10.20.30.40", 2},
      {how::middle_button, 0, L"5", L"105.20.30.40", 0},
      {how::middle_button, 1, L"5", L"10.205.30.40", 1},
      {how::middle_button, 3, L"5", L"10.20.30.40", 3},
      {how::middle_button, 2, L"1.2.3.400", L"10.20.30.40", 2},
  };
  for (const paste_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.by == how::ctrl_v ? "Ctrl+V of " : "middle button with ")
                                      << std::string(c.text, c.text + wcslen(c.text)) << " into field " << c.field);
    control_host f;
    HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
    SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(10, 20, 30, 40)));
    if (c.by == how::ctrl_v) {
      put_selection(selection_kind::clipboard, c.text);
      SendMessageW(ip, IPM_SETFOCUS, static_cast<WPARAM>(c.field), 0);  // the field's text selected
      SendMessageW(GetFocus(), WM_CHAR, 0x16, 0);                       // Ctrl+V's character
    } else {
      put_selection(selection_kind::primary, c.text);
      const POINT p = field_point(c.field, click_at::right);  // after the field's text
      f.gui.press(ip, p.x, p.y, WM_MBUTTONDOWN);
      f.gui.release(ip, p.x, p.y, WM_MBUTTONUP);
    }
    EXPECT_EQ(shown_address(ip), c.shown);
    EXPECT_EQ(focused_field(ip), c.focus);
    DWORD stored = 0;
    SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&stored));
    unsigned a = 0, b = 0, d = 0, e = 0;
    ASSERT_EQ(swscanf(c.shown, L"%u.%u.%u.%u", &a, &b, &d, &e), 4);
    EXPECT_EQ(stored, static_cast<DWORD>(MAKEIPADDRESS(a, b, d, e)));
  }
}

// Left at a field's start and Right at its end go on into the neighbouring field, the caret on the side
// it came from; elsewhere, over a selection or past the outer ends they move the caret in the field.
TEST(ipaddress, left_at_a_fields_start_and_right_at_its_end_go_on_into_the_neighbour) {
  struct arrow_case {
    int field;
    int caret;            // -1: the whole text selected
    const wchar_t* keys;  // "<" Left, ">" Right
    int focus;
    DWORD caret_after;
  } const cases[] = {
      {1, 0, L"<", 0, 2}, {1, 2, L">", 2, 0},  {1, 1, L">", 1, 2},   {1, 1, L">>", 2, 0}, {0, 0, L"<", 0, 0},
      {3, 2, L">", 3, 2}, {1, -1, L">", 1, 2}, {1, -1, L">>", 2, 0}, {2, 0, L"<<", 1, 1}, {0, 2, L">>>>", 2, 0},
  };
  for (const arrow_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.keys, c.keys + wcslen(c.keys)) << " from field " << c.field
                                      << " at " << c.caret);
    control_host f;
    HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
    SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(10, 20, 30, 40)));
    SendMessageW(ip, IPM_SETFOCUS, static_cast<WPARAM>(c.field), 0);
    if (c.caret >= 0) SendMessageW(GetFocus(), EM_SETSEL, static_cast<WPARAM>(c.caret), c.caret);
    for (const wchar_t* k = c.keys; *k; ++k) f.gui.key(*k == L'<' ? VK_LEFT : VK_RIGHT);
    EXPECT_EQ(focused_field(ip), c.focus);
    DWORD start = 99, end = 99;
    SendMessageW(GetFocus(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, c.caret_after);
    EXPECT_EQ(end, c.caret_after);
    EXPECT_EQ(shown_address(ip), L"10.20.30.40");
  }
  // What is typed after a step lands at the caret: Right at the end of "20", then 1 makes "130".
  control_host f;
  HWND ip = f.make(WC_IPADDRESSW, WS_TABSTOP, 5, 10, 10, 150, 22, L"");
  SendMessageW(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(10, 20, 30, 40)));
  SendMessageW(ip, IPM_SETFOCUS, 1, 0);
  f.gui.key(VK_END);
  f.gui.key(VK_RIGHT);
  f.gui.type(L"1");
  EXPECT_EQ(shown_address(ip), L"10.20.130.40");
}

TEST(progress, position_stays_in_range_and_steps_wrap) {
  control_host f;
  HWND bar = f.make(PROGRESS_CLASSW, 0, 1, 10, 10, 100, 10, L"");
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 50, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 150, 0), 50);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
  SendMessageW(bar, PBM_SETRANGE32, 0, 20);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 20);
  SendMessageW(bar, PBM_SETSTEP, 15, 0);
  SendMessageW(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 15);
  SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 200, 0));
  f.gui.pump();
  HDC dc = GetDC(bar);
  EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0, 200, 0));  // 15 of 20: three quarters filled
  EXPECT_NE(GetPixel(dc, 90, 5), RGB(0, 200, 0));
  ReleaseDC(bar, dc);
}

TEST(statusbar, sits_at_the_parent_bottom_with_parts_and_texts) {
  control_host f;
  HWND bar = f.make(STATUSCLASSNAMEW, 0, 1, 0, 0, 0, 0, L"");
  RECT r, pr;
  GetWindowRect(bar, &r);
  GetWindowRect(f.parent, &pr);
  EXPECT_EQ(r.bottom, pr.bottom);
  EXPECT_EQ(r.right - r.left, pr.right - pr.left);
  int edges[] = {100, -1};
  EXPECT_TRUE(SendMessageW(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges)));
  SendMessageW(bar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"connected"));
  wchar_t text[32];
  EXPECT_EQ(LOWORD(SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text))), 9);
  EXPECT_STREQ(text, L"connected");
  RECT part;
  SendMessageW(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part));
  EXPECT_EQ(part.left, 100);
  EXPECT_EQ(part.right, r.right - r.left);
  SetWindowPos(f.parent, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageW(bar, WM_SIZE, 0, MAKELPARAM(400, 300));  // as the parent passes its size on
  GetWindowRect(bar, &r);
  GetWindowRect(f.parent, &pr);
  EXPECT_EQ(r.bottom, pr.bottom);
  EXPECT_EQ(r.right - r.left, 400);
}

}  // namespace
}  // namespace pls::gui::testing
