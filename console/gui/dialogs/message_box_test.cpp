#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/gui/dialogs/message_box.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

const message_box_look program_look{L"Pelorin test", RGB(242, 244, 247), RGB(0, 0, 0), RGB(255, 255, 255),
                                    RGB(29, 97, 206)};

struct look_scope {
  look_scope() { set_message_box_look(program_look); }
  ~look_scope() { set_message_box_look(plain_message_box_look()); }
};

// Runs `show`, which opens a box; `inside` gets the box from within the box's own loop, once it is up.
// A box still open after `inside` ends with 99, so a key that did nothing shows as 99; the end waits a turn
// of the loop, for the characters the keys give.
int run_box_through(const std::function<int()>& show, const std::function<void(HWND box)>& inside) {
  HWND helper = create_test_window(WS_POPUP, 0, 0, 1, 1);
  HWND box = nullptr;
  set_behaviour(helper, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) {
      box = GetActiveWindow();
      inside(box);
      PostMessageW(helper, WM_USER + 1, 0, 0);
      return 0;
    }
    if (m == WM_USER + 1) {
      PostMessageW(helper, WM_USER + 2, 0, 0);
      return 0;
    }
    if (m == WM_USER + 2) {
      if (IsWindow(box)) EndDialog(box, 99);
      return 0;
    }
    return std::nullopt;
  });
  PostMessageW(helper, WM_USER, 0, 0);
  int r = show();
  DestroyWindow(helper);
  return r;
}

int run_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type,
            const std::function<void(HWND box)>& inside) {
  return run_box_through([&] { return run_message_box(owner, text, caption, type); }, inside);
}

// The pixels of a top-level window as the screen gets them.
struct window_pixels {
  explicit window_pixels(HWND top) : dc(CreateCompatibleDC(nullptr)) {
    old = SelectObject(dc, surface_of(top));
    GetWindowRect(top, &frame);
  }
  ~window_pixels() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  // At a point of the screen.
  COLORREF at(POINT screen) const { return GetPixel(dc, screen.x - frame.left, screen.y - frame.top); }
  // How many pixels of a screen rectangle are close to `colour` (text is drawn smoothed).
  int near(RECT screen, COLORREF colour) const {
    int n = 0;
    for (int y = screen.top; y < screen.bottom; ++y)
      for (int x = screen.left; x < screen.right; ++x) {
        COLORREF c = at(POINT{x, y});
        if (std::abs(GetRValue(c) - GetRValue(colour)) + std::abs(GetGValue(c) - GetGValue(colour)) +
                std::abs(GetBValue(c) - GetBValue(colour)) <
            120)
          ++n;
      }
    return n;
  }
  HDC dc;
  HGDIOBJ old;
  RECT frame;
};

RECT screen_rect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

POINT centre_of(HWND h) {
  RECT r = screen_rect(h);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void click_at(POINT p) {
  input_mouse_move(p);
  input_mouse_button(WM_LBUTTONDOWN, p);
  input_mouse_button(WM_LBUTTONUP, p);
}

void press(int vk) {
  input_key(vk, true);
  input_key(vk, false);
}

TEST(message_box, draws_its_text_buttons_and_title_in_the_programs_look_and_answers_the_button_clicked) {
  gui_driver gui;
  look_scope look;
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 600, 400);
  int r = run_box(owner, L"Remove the room \"Lobby\" from the server?", L"", MB_YESNO, [&](HWND box) {
    ASSERT_TRUE(box);
    EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
    EXPECT_FALSE(IsWindowEnabled(owner));
    wchar_t title[64]{};
    GetWindowTextW(box, title, 64);
    EXPECT_STREQ(title, L"Pelorin test");
    // A question that must be answered has no close box.
    EXPECT_FALSE(GetWindowLongW(box, GWL_STYLE) & WS_SYSMENU);
    HWND yes = GetDlgItem(box, IDYES), no = GetDlgItem(box, IDNO);
    ASSERT_TRUE(yes && no);
    EXPECT_FALSE(GetDlgItem(box, IDCANCEL));
    EXPECT_EQ(GetFocus(), yes);
    gui.pump();

    window_pixels px(box);
    POINT client{0, 0};
    ClientToScreen(box, &client);
    EXPECT_EQ(px.at(POINT{client.x + 2, client.y + 2}), program_look.background);
    // The text is drawn: dark pixels left of the buttons' row, above it.
    RECT yes_r = screen_rect(yes);
    RECT text_area{client.x, client.y, screen_rect(box).right, yes_r.top - 4};
    EXPECT_GT(px.near(text_area, program_look.text), 60);
    // Each button: its edge, its face and its caption.
    for (HWND b : {yes, no}) {
      RECT br = screen_rect(b);
      EXPECT_EQ(px.at(POINT{br.left, br.top}), program_look.button_edge);
      EXPECT_EQ(px.at(POINT{br.left + 3, br.top + 3}), program_look.button_face);
      EXPECT_GT(px.near(br, program_look.text), 10);
    }
    // The caption bar carries the title's letters.
    RECT caption{screen_rect(box).left, screen_rect(box).top, screen_rect(box).right, client.y};
    EXPECT_GT(px.near(caption, GetSysColor(COLOR_CAPTIONTEXT)), 30);
    click_at(centre_of(no));
  });
  EXPECT_EQ(r, IDNO);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST(message_box, enter_escape_and_the_close_box_answer_as_the_buttons_allow) {
  gui_driver gui;
  look_scope look;
  struct key_case {
    UINT type;
    int key;  // 0: the caption's close box
    int answer;
  } const cases[] = {
      {MB_OK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_OKCANCEL, VK_RETURN, IDOK},
      {MB_YESNO, VK_ESCAPE, 99},  // nothing: the question must be answered
      {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, VK_RETURN, IDCANCEL},
      {MB_YESNOCANCEL, 0, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, VK_RETURN, IDRETRY},
      // The underlined letters of the answers, as the buttons show them.
      {MB_YESNO, 'N', IDNO},
      {MB_YESNO | MB_DEFBUTTON2, 'Y', IDYES},
      {MB_YESNOCANCEL, 'C', 99},  // Cancel has Esc, no letter
      {MB_ABORTRETRYIGNORE, 'I', IDIGNORE},
      {MB_RETRYCANCEL, 'R', IDRETRY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " key " << c.key);
    int r = run_box(nullptr, L"Go on?", L"Own caption", c.type, [&](HWND box) {
      wchar_t title[64]{};
      GetWindowTextW(box, title, 64);
      EXPECT_STREQ(title, L"Own caption");
      if (c.key) {
        press(c.key);
      } else {
        // The close box sits at the caption's right end.
        RECT w = screen_rect(box);
        POINT client{0, 0};
        ClientToScreen(box, &client);
        click_at(POINT{w.right - GetSystemMetrics(SM_CXSIZEFRAME) - 8, (w.top + client.y) / 2});
      }
    });
    EXPECT_EQ(r, c.answer);
  }
}

TEST(message_box, message_box_w_shows_the_window_only_where_a_display_shows_it) {
  gui_driver gui;
  look_scope look;
  set_message_box_window(&run_message_box);
  // Headless, nobody could answer: the default button is taken at once.
  EXPECT_EQ(MessageBoxW(nullptr, L"Quit?", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);

  struct display : event_source {
    void idle() override {}
    void wait(int) override {}
    void wake() override {}
  } shown;
  set_event_source(&shown);
  std::wstring seen_title;
  int r = run_box_through([&] { return MessageBoxW(nullptr, L"Quit?", L"", MB_YESNO | MB_DEFBUTTON2); },
                          [&](HWND box) {
                            wchar_t title[64]{};
                            GetWindowTextW(box, title, 64);
                            seen_title = title;
                            click_at(centre_of(GetDlgItem(box, IDYES)));
                          });
  set_event_source(nullptr);
  set_message_box_window(nullptr);
  EXPECT_EQ(r, IDYES);
  EXPECT_EQ(seen_title, L"Pelorin test");
}

}  // namespace
}  // namespace pls::gui::testing
