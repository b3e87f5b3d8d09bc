// The message box window: laid out in pixels around its text in the message font, buttons drawn by
// the box itself so they take the look's colours rather than the system's face.
#include "console/gui/dialogs/message_box.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "console/gui/dialogs/win_dialogs.h"

namespace pls::gui {
namespace {

constexpr int margin = 12;
constexpr int text_width_limit = 420;
constexpr int button_width = 80, button_height = 24, button_gap = 8;
// The text control's own id, apart from those of the buttons, lets box_proc ignore commands that
// come from it.
constexpr int text_id = 0xFFFF;

// `set` tells a program's look from none given; until it is true, boxes take the plain look. Both
// fields are read and written under `lock`.
struct look_state {
  std::mutex lock;
  bool set = false;
  message_box_look look;
};
look_state& looks() {
  static look_state s;
  return s;
}

// Returns a copy made under the lock, so a box keeps the colours it opened with even if the look
// changes while it is up.
message_box_look current_look() {
  std::lock_guard g(looks().lock);
  return looks().set ? looks().look : plain_message_box_look();
}

struct button_kind {
  int id;
  const wchar_t* caption;
};

// The order is the order on screen from left to right, and also what MB_DEFBUTTON2 and
// MB_DEFBUTTON3 count along. An unknown type gets a lone OK.
std::vector<button_kind> buttons_of(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    // The answers underline their keys; OK and Cancel have Enter and Esc.
    case MB_ABORTRETRYIGNORE: return {{IDABORT, L"&Abort"}, {IDRETRY, L"&Retry"}, {IDIGNORE, L"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNO: return {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, L"&Retry"}, {IDCANCEL, L"Cancel"}};
  }
  return {{IDOK, L"OK"}};
}

// The answer of Esc and the close box; 0 when the box has neither.
int escape_answer(const std::vector<button_kind>& buttons) {
  for (const auto& b : buttons)
    if (b.id == IDCANCEL) return IDCANCEL;
  // A single button is the only possible answer, so Esc may give it: MB_OK yields IDOK. MB_YESNO
  // has two and no Cancel, so it yields 0 and Esc does nothing.
  return buttons.size() == 1 ? buttons[0].id : 0;
}

// One open box. run_message_box keeps it on its stack, creates the font and brush and deletes them
// after the modal loop; box_proc finds it through DWLP_USER.
struct box {
  std::wstring text;
  std::wstring caption;
  UINT type;
  message_box_look look;
  std::vector<button_kind> buttons;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  HWND default_button = nullptr;
};

// Measures the text wrapped at text_width_limit. DT_CALCRECT draws nothing but shrinks the width
// for short text and sets the height. The font and DT_NOPREFIX match the static control made in
// lay_out, so the text fits it.
SIZE text_size(HFONT font, const std::wstring& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, text_width_limit, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  // The font has to leave the context before that is deleted, as the box goes on using it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Child windows and the box's size, centred over its owner or the work area.
void lay_out(HWND h, box& b) {
  SIZE t = text_size(b.font, b.text);
  // The last button has no gap after it: three buttons take 3 * 88 - 8 = 256 pixels, so a box with
  // short text is 256 + 24 = 280 wide inside.
  int row = static_cast<int>(b.buttons.size()) * (button_width + button_gap) - button_gap;
  int client_w = std::max(static_cast<int>(t.cx), row) + 2 * margin;
  int client_h = margin + static_cast<int>(t.cy) + margin + button_height + margin;
  HWND text =
      CreateWindowExW(0, L"STATIC", b.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin, margin, t.cx,
                      t.cy, h, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(text_id)), nullptr, nullptr);
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(b.font), FALSE);
  size_t chosen = (b.type & MB_DEFBUTTON3) ? 2 : (b.type & MB_DEFBUTTON2) ? 1 : 0;
  // A default the type doesn't have falls back to the first button, as with MB_OK | MB_DEFBUTTON2.
  if (chosen >= b.buttons.size()) chosen = 0;
  int x = (client_w - row) / 2, y = client_h - margin - button_height;
  for (size_t i = 0; i < b.buttons.size(); ++i) {
    // BS_OWNERDRAW brings the WM_DRAWITEM that draw_button answers. WS_GROUP on the first button
    // alone puts them all in one group for the arrow keys.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW | (i == 0 ? WS_GROUP : 0);
    HWND button = CreateWindowExW(0, L"BUTTON", b.buttons[i].caption, style, x, y, button_width, button_height, h,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.buttons[i].id)), nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(b.font), FALSE);
    if (i == chosen) b.default_button = button;
    x += button_width + button_gap;
  }
  RECT outer{0, 0, client_w, client_h};
  // Adds caption and frame to the client size, going by the styles the window really has.
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)));
  int w = outer.right - outer.left, ht = outer.bottom - outer.top;
  RECT area;
  HWND owner = GetWindow(h, GW_OWNER);
  // A hidden or minimized owner has no useful place on screen, so the box goes to the middle of
  // the work area instead.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner))
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Centring example: an area from 100 to 700 and a box 300 wide give (800 - 300) / 2 = 250,
  // leaving 150 on each side.
  SetWindowPos(h, nullptr, (area.left + area.right - w) / 2, (area.top + area.bottom - ht) / 2, w, ht,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void draw_button(const box& b, const DRAWITEMSTRUCT& di) {
  HDC dc = di.hDC;
  RECT r = di.rcItem;
  bool pressed = di.itemState & ODS_SELECTED;
  bool marked = (di.itemState & ODS_FOCUS) != 0;
  HBRUSH edge = CreateSolidBrush(b.look.button_edge);
  HBRUSH face = CreateSolidBrush(pressed ? b.look.background : b.look.button_face);
  // The whole button is filled with the edge colour and the face painted over it further in, which
  // leaves a border of one pixel, or two on the button with the focus.
  FillRect(dc, &r, edge);
  InflateRect(&r, marked ? -2 : -1, marked ? -2 : -1);
  FillRect(dc, &r, face);
  DeleteObject(face);
  DeleteObject(edge);
  wchar_t caption[32]{};
  GetWindowTextW(di.hwndItem, caption, 32);
  HGDIOBJ old = SelectObject(dc, b.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, b.look.text);
  // The caption is centred in the full rectangle, not the shrunken one, so it doesn't move when
  // the border thickens; only a press shifts it by one pixel.
  RECT t = di.rcItem;
  if (pressed) OffsetRect(&t, 1, 1);
  DrawTextW(dc, caption, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(dc, old);
}

INT_PTR CALLBACK box_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(h, DWLP_USER, lParam);
  auto* b = reinterpret_cast<box*>(GetWindowLongPtrW(h, DWLP_USER));
  if (!b) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowTextW(h, b->caption.c_str());
      lay_out(h, *b);
      // The focus goes to the default button when the box is first activated.
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && b->default_button) {
        HWND focus = GetFocus();
        // Focus already on one of the box's controls is kept, so coming back from another window
        // doesn't undo the user's move to another button.
        if (!focus || !IsChild(h, focus)) SetFocus(b->default_button);
      }
      return FALSE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, b->look.text);
      SetBkColor(dc, b->look.background);
      SetBkMode(dc, TRANSPARENT);
      // The system paints the background with this brush but doesn't own it; it must last until
      // the box is closed.
      return reinterpret_cast<INT_PTR>(b->background);
    }
    case WM_DRAWITEM: draw_button(*b, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == text_id) return FALSE;
      // Esc and the close box come as IDCANCEL, whatever buttons the box has.
      if (id == IDCANCEL) id = escape_answer(b->buttons);
      // Zero means Esc has no answer for this type, and the box stays open.
      if (id) EndDialog(h, id);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

message_box_look plain_message_box_look() {
  // The colours are read from the system at each call, so a plain box follows a change of system
  // colours.
  return message_box_look{L"", GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE),
                          GetSysColor(COLOR_BTNSHADOW)};
}

void set_message_box_look(const message_box_look& look) {
  std::lock_guard g(looks().lock);
  looks().set = true;
  looks().look = look;
}

int run_message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  box b{text, caption, type, current_look(), buttons_of(type)};
  // The look's title serves only when the caller gives no caption; with the plain look the caption
  // then stays empty.
  if (b.caption.empty()) b.caption = b.look.title;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  b.font = CreateFontIndirectW(&metrics.lfMessageFont);
  b.background = CreateSolidBrush(b.look.background);
  // A box with no way out but its buttons has no close box.
  DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  if (escape_answer(b.buttons)) style |= WS_SYSMENU;
  // Only the style is given here, because lay_out creates the controls and sets the size in pixels
  // once the text has been measured.
  dialog_template t;
  t.style = style;
  INT_PTR r = DialogBoxIndirectParamW(nullptr, &t, owner, box_proc, reinterpret_cast<LPARAM>(&b));
  // Deleted only after the modal loop has ended, since the controls and the painting use both
  // until then.
  DeleteObject(b.background);
  DeleteObject(b.font);
  // A dialog that could not be opened gives zero or a negative value, and callers see 0 for both,
  // which is no button's id.
  return r > 0 ? static_cast<int>(r) : 0;
}

}  // namespace pls::gui
