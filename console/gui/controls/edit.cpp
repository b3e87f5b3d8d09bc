// "EDIT" and its rich edit mode "RichEdit20W": single- and multi-line text with a selection, a caret
// drawn while focused, the clipboard and the primary selection (middle click), password masking, digits-only and
// read-only modes and a text limit. A change sends EN_UPDATE before the new text is painted and EN_CHANGE after (in
// rich edit mode only when the event mask asks). Lines are separated by "\r\n"; a multi-line edit scrolls by lines and
// keeps its vertical scroll-bar state.
#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/window/clipboard.h"

namespace pls::gui::controls {
namespace {

constexpr size_t no_limit = 0x7FFFFFFE;
constexpr int inset = 1;  // pixels between the border and the text

struct edit_state {
  size_t anchor = 0, caret = 0;  // the selection runs between them
  size_t limit = no_limit;
  wchar_t password = L'*';
  bool modified = false;
  bool dragging = false;
  int scroll_x = 0;    // single-line: pixels scrolled left to keep the caret in view
  int first_line = 0;  // multi-line: the line shown at the top
  bool rich = false;   // rich edit mode: notifications only as the event mask asks
  DWORD event_mask = 0;
  COLORREF rich_background = CLR_INVALID;
  HFONT font = nullptr;
  // The one step EM_UNDO takes back: the text and selection before the last undoable replacement.
  bool can_undo = false;
  std::wstring undo_text;
  size_t undo_anchor = 0, undo_caret = 0;
  bool typing_run = false;  // the last change was typed: the next typed character joins its undo step
};

constexpr size_t rich_default_limit = 32767;

// EN_UPDATE and EN_CHANGE; a rich edit sends them only when its event mask asks for them.
void report(HWND h, const edit_state* s, WORD code) {
  if (s->rich && code == EN_UPDATE && !(s->event_mask & ENM_UPDATE)) return;
  if (s->rich && code == EN_CHANGE && !(s->event_mask & ENM_CHANGE)) return;
  notify_parent(h, code);
}

struct line {
  size_t start;
  std::wstring text;
};

size_t sel_start(const edit_state* s) { return std::min(s->anchor, s->caret); }
size_t sel_end(const edit_state* s) { return std::max(s->anchor, s->caret); }
bool multiline(HWND h) { return (style_of(h) & ES_MULTILINE) != 0; }
// A single-line password edit: its text never leaves it.
bool secret(HWND h) { return (style_of(h) & ES_PASSWORD) && !multiline(h); }

// Text the user selected is offered as the primary selection, as X programs do.
void offer_primary(HWND h, const edit_state* s) {
  if (secret(h) || sel_start(s) == sel_end(s)) return;
  std::wstring t = text_of(h);
  size_t a = std::min(sel_start(s), t.size()), b = std::min(sel_end(s), t.size());
  if (a < b) put_selection(selection_kind::primary, t.substr(a, b - a));
}

std::wstring shown_text(HWND h, const edit_state* s) {
  std::wstring t = text_of(h);
  if ((style_of(h) & ES_PASSWORD) && !multiline(h) && s->password) t.assign(t.size(), s->password);
  return t;
}

std::vector<line> lines_of(const std::wstring& t) {
  std::vector<line> out;
  size_t start = 0;
  for (;;) {
    size_t brk = t.find(L"\r\n", start);
    out.push_back(line{start, t.substr(start, brk == std::wstring::npos ? std::wstring::npos : brk - start)});
    if (brk == std::wstring::npos) return out;
    start = brk + 2;
  }
}

// Measures with the control's font on a screen DC.
class measurer {
 public:
  measurer(HWND h, const edit_state* s) : h_(h), dc_(GetDC(h)), old_(select_font(dc_, s->font)) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    line_height_ = tm.tmHeight;
  }
  ~measurer() {
    SelectObject(dc_, old_);
    ReleaseDC(h_, dc_);
  }
  measurer(const measurer&) = delete;
  measurer& operator=(const measurer&) = delete;
  int width(const std::wstring& t, size_t n) const {
    SIZE sz{};
    GetTextExtentPoint32W(dc_, t.c_str(), static_cast<int>(std::min(n, t.size())), &sz);
    return sz.cx;
  }
  // The character boundary nearest to x.
  size_t column(const std::wstring& t, int x) const {
    for (size_t i = 0; i < t.size(); ++i) {
      int a = width(t, i), b = width(t, i + 1);
      if (x < (a + b) / 2) return i;
    }
    return t.size();
  }
  int line_height() const { return line_height_; }

 private:
  HWND h_;
  HDC dc_;
  HGDIOBJ old_;
  int line_height_ = 0;
};

int visible_lines(HWND h, const measurer& m) {
  return std::max(1, (static_cast<int>(client_rect(h).bottom) - 2 * inset) / std::max(1, m.line_height()));
}

// The vertical scroll bar of a multi-line edit follows its lines.
void update_scroll_bar(HWND h, const edit_state* s, int lines, int page) {
  if (!(style_of(h) & WS_VSCROLL)) return;
  SCROLLINFO si{
      sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, lines - 1), static_cast<UINT>(page), s->first_line, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void scroll_to_line(HWND h, edit_state* s, int line) {
  measurer m(h, s);
  int lines = static_cast<int>(lines_of(text_of(h)).size());
  s->first_line = std::clamp(line, 0, std::max(0, lines - visible_lines(h, m)));
  update_scroll_bar(h, s, lines, visible_lines(h, m));
  InvalidateRect(h, nullptr, TRUE);
}

void keep_caret_in_view(HWND h, edit_state* s) {
  if (multiline(h)) {
    std::vector<line> ls = lines_of(text_of(h));
    int row = 0;
    while (row + 1 < static_cast<int>(ls.size()) && ls[static_cast<size_t>(row) + 1].start <= s->caret) ++row;
    measurer m(h, s);
    int page = visible_lines(h, m);
    if (row < s->first_line) s->first_line = row;
    if (row >= s->first_line + page) s->first_line = row - page + 1;
    s->first_line = std::clamp(s->first_line, 0, std::max(0, static_cast<int>(ls.size()) - 1));
    update_scroll_bar(h, s, static_cast<int>(ls.size()), page);
    return;
  }
  measurer m(h, s);
  int x = m.width(shown_text(h, s), s->caret);
  int w = client_rect(h).right - 2 * inset;
  if (x - s->scroll_x > w) s->scroll_x = x - w;
  if (x < s->scroll_x) s->scroll_x = x;
}

void set_selection(HWND h, edit_state* s, size_t anchor, size_t caret) {
  s->typing_run = false;
  size_t n = static_cast<size_t>(GetWindowTextLengthW(h));
  s->anchor = std::min(anchor, n);
  s->caret = std::min(caret, n);
  keep_caret_in_view(h, s);
  InvalidateRect(h, nullptr, TRUE);
}

// The text changed: EN_UPDATE, the repaint, then EN_CHANGE.
void announce_change(HWND h, edit_state* s) {
  s->modified = true;
  keep_caret_in_view(h, s);
  InvalidateRect(h, nullptr, TRUE);
  report(h, s, EN_UPDATE);
  UpdateWindow(h);
  report(h, s, EN_CHANGE);
}

// Puts `with` in place of the selection, cut to the limit; false when nothing could change.
bool replace_selection(HWND h, edit_state* s, std::wstring with) {
  std::wstring t = text_of(h);
  size_t start = std::min(sel_start(s), t.size()), end = std::min(sel_end(s), t.size());
  size_t room = s->limit - std::min(s->limit, t.size() - (end - start));
  bool cut = with.size() > room;
  if (cut) {
    with.resize(room);
    notify_parent(h, EN_MAXTEXT);
  }
  if (with.empty() && start == end) return false;
  t.replace(start, end - start, with);
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  s->anchor = s->caret = start + with.size();
  announce_change(h, s);
  return true;
}

// A change the user makes, which one undo takes back: characters typed one after another are one step.
bool user_replace(HWND h, edit_state* s, std::wstring with, bool typing) {
  std::wstring before = text_of(h);
  const size_t anchor = s->anchor, caret = s->caret;
  const bool joins = typing && s->typing_run && s->can_undo;
  if (!replace_selection(h, s, std::move(with))) return false;
  if (!joins) {
    s->can_undo = true;
    s->undo_text = std::move(before);
    s->undo_anchor = anchor;
    s->undo_caret = caret;
  }
  s->typing_run = typing;
  return true;
}

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

void type_char(HWND h, edit_state* s, wchar_t c) {
  DWORD style = style_of(h);
  // Only Ctrl gives these characters: Ctrl may be up again by the time they arrive.
  if (c == 1) {
    set_selection(h, s, 0, static_cast<size_t>(-1));
    return offer_primary(h, s);
  }
  if (c == 3) return (void)SendMessageW(h, WM_COPY, 0, 0);
  if (c == 0x16) return (void)SendMessageW(h, WM_PASTE, 0, 0);
  if (c == 0x18) return (void)SendMessageW(h, WM_CUT, 0, 0);
  if (c == 0x1A) return (void)SendMessageW(h, WM_UNDO, 0, 0);
  if (style & ES_READONLY) return (void)MessageBeep(0);
  if (c == VK_BACK) {
    if (s->anchor == s->caret && s->caret > 0) {
      std::wstring t = text_of(h);
      s->anchor = s->caret - ((s->caret >= 2 && t.compare(s->caret - 2, 2, L"\r\n") == 0) ? 2 : 1);
    }
    user_replace(h, s, L"", false);
    return;
  }
  if (c == L'\r') {
    if (style & ES_MULTILINE) user_replace(h, s, L"\r\n", true);
    return;
  }
  if (c < 0x20) return;
  if ((style & ES_NUMBER) && !is_digit(c)) return (void)MessageBeep(0);
  user_replace(h, s, std::wstring(1, c), true);
}

// What a character is to words: 0 a space or line break, 1 a letter or digit, 2 anything else.
int word_kind(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' ? 0 : iswalnum(c) ? 1 : 2; }

// The word at `at` (a run of letters and digits, or of anything else but spaces), or the run of spaces.
std::pair<size_t, size_t> word_at(const std::wstring& t, size_t at) {
  if (t.empty()) return {0, 0};
  at = std::min(at, t.size() - 1);
  int k = word_kind(t[at]);
  size_t a = at, b = at + 1;
  while (a > 0 && word_kind(t[a - 1]) == k) --a;
  while (b < t.size() && word_kind(t[b]) == k) ++b;
  return {a, b};
}

// Ctrl+Right: the start of the next word, past the rest of this one and the spaces after it.
size_t next_word_start(const std::wstring& t, size_t c) {
  if (c >= t.size()) return t.size();
  const int k = word_kind(t[c]);
  while (c < t.size() && word_kind(t[c]) == k) ++c;
  while (c < t.size() && word_kind(t[c]) == 0) ++c;
  return c;
}

// Ctrl+Left: the start of this word, or of the one before when the caret is at a word's start.
size_t previous_word_start(const std::wstring& t, size_t c) {
  c = std::min(c, t.size());
  while (c > 0 && word_kind(t[c - 1]) == 0) --c;
  if (c == 0) return 0;
  const int k = word_kind(t[c - 1]);
  while (c > 0 && word_kind(t[c - 1]) == k) --c;
  return c;
}

// Moves the caret for an arrow, Home or End key; Shift keeps the anchor.
void move_caret(HWND h, edit_state* s, WPARAM vk) {
  std::wstring t = text_of(h);
  size_t c = s->caret;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  std::vector<line> ls = lines_of(t);
  size_t li = 0;
  while (li + 1 < ls.size() && ls[li + 1].start <= c) ++li;
  switch (vk) {
    case VK_LEFT:
      // A password's words are not shown: with Ctrl it is one word.
      if (ctrl)
        c = secret(h) ? 0 : previous_word_start(t, c);
      else if (!shift && s->anchor != s->caret)
        c = sel_start(s);
      else if (c > 0)
        c -= (c >= 2 && t.compare(c - 2, 2, L"\r\n") == 0) ? 2 : 1;
      break;
    case VK_RIGHT:
      if (ctrl)
        c = secret(h) ? t.size() : next_word_start(t, c);
      else if (!shift && s->anchor != s->caret)
        c = sel_end(s);
      else if (c < t.size())
        c += t.compare(c, 2, L"\r\n") == 0 ? 2 : 1;
      break;
    case VK_HOME: c = ctrl ? 0 : ls[li].start; break;
    case VK_END: c = ctrl ? t.size() : ls[li].start + ls[li].text.size(); break;
    case VK_UP:
    case VK_DOWN: {
      size_t to = vk == VK_UP ? (li == 0 ? 0 : li - 1) : std::min(li + 1, ls.size() - 1);
      if (to == li) break;
      measurer m(h, s);
      int x = m.width(ls[li].text, c - ls[li].start);
      c = ls[to].start + m.column(ls[to].text, x);
      break;
    }
    default: return;
  }
  set_selection(h, s, shift ? s->anchor : c, c);
  if (shift) offer_primary(h, s);
}

size_t offset_at(HWND h, const edit_state* s, POINT p) {
  std::wstring t = shown_text(h, s);
  measurer m(h, s);
  std::vector<line> ls = lines_of(t);
  int row = multiline(h) ? s->first_line + std::max(0, p.y - inset) / std::max(1, m.line_height()) : 0;
  const line& l = ls[std::min<size_t>(static_cast<size_t>(row), ls.size() - 1)];
  return l.start + m.column(l.text, p.x - inset + s->scroll_x);
}

void paint(HWND h, edit_state* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  DWORD style = style_of(h);
  RECT r = client_rect(h);
  // Read-only and disabled edits take the colours of static text.
  bool passive = (style & (ES_READONLY | WS_DISABLED)) != 0;
  if (s->rich && s->rich_background != CLR_INVALID) {
    HBRUSH b = CreateSolidBrush(s->rich_background);
    FillRect(dc, &r, b);
    DeleteObject(b);
  } else {
    FillRect(dc, &r, parent_brush(h, dc, passive ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
  }
  HGDIOBJ old = select_font(dc, s->font);
  SetBkMode(dc, TRANSPARENT);
  if (style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  std::wstring t = shown_text(h, s);
  bool focused = GetFocus() == h;
  auto width = [dc](const std::wstring& text, size_t n) {
    SIZE sz{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(n), &sz);
    return sz.cx;
  };
  int top = multiline(h) ? inset : std::max(0, (r.bottom - tm.tmHeight) / 2);
  COLORREF normal = GetTextColor(dc);
  std::vector<line> ls = lines_of(t);
  if (multiline(h))
    ls.erase(ls.begin(), ls.begin() + std::min<size_t>(static_cast<size_t>(s->first_line), ls.size() - 1));
  for (const line& l : ls) {
    int x = inset - s->scroll_x;
    TextOutW(dc, x, top, l.text.c_str(), static_cast<int>(l.text.size()));
    size_t a = std::clamp(sel_start(s), l.start, l.start + l.text.size()) - l.start;
    size_t b = std::clamp(sel_end(s), l.start, l.start + l.text.size()) - l.start;
    if (focused && a < b) {
      RECT hl{x + width(l.text, a), top, x + width(l.text, b), top + tm.tmHeight};
      FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      std::wstring part = l.text.substr(a, b - a);
      TextOutW(dc, hl.left, top, part.c_str(), static_cast<int>(part.size()));
      SetTextColor(dc, normal);
    }
    if (focused && s->caret >= l.start && s->caret <= l.start + l.text.size()) {
      RECT caret{x + width(l.text, s->caret - l.start), top, 0, top + tm.tmHeight};
      caret.right = caret.left + 1;
      FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
      SetCaretPos(caret.left, caret.top);  // where GetCaretPos finds it
    }
    top += tm.tmHeight;
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT rich_message(HWND h, edit_state* s, UINT msg, WPARAM wParam, LPARAM lParam, bool* done) {
  *done = true;
  switch (msg) {
    case EM_EXLIMITTEXT: s->limit = lParam ? static_cast<size_t>(lParam) : rich_default_limit; return 0;
    case EM_EXSETSEL: {
      const auto* cr = reinterpret_cast<const CHARRANGE*>(lParam);
      if (!cr) return 0;
      size_t n = static_cast<size_t>(GetWindowTextLengthW(h));
      // -1 as the end (or a whole range from 0 to -1) reaches the end of the text.
      size_t end = cr->cpMax < 0 ? n : static_cast<size_t>(cr->cpMax);
      size_t start = cr->cpMin < 0 ? end : static_cast<size_t>(cr->cpMin);
      set_selection(h, s, start, end);
      return static_cast<LRESULT>(std::max(s->anchor, s->caret));
    }
    case EM_EXGETSEL:
      if (auto* cr = reinterpret_cast<CHARRANGE*>(lParam))
        *cr = CHARRANGE{static_cast<LONG>(sel_start(s)), static_cast<LONG>(sel_end(s))};
      return 0;
    case EM_SETEVENTMASK: return static_cast<LRESULT>(std::exchange(s->event_mask, static_cast<DWORD>(lParam)));
    case EM_GETEVENTMASK: return static_cast<LRESULT>(s->event_mask);
    case EM_SETBKGNDCOLOR: {
      COLORREF old = s->rich_background == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : s->rich_background;
      s->rich_background = wParam ? CLR_INVALID : static_cast<COLORREF>(lParam);
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case EM_GETTEXTLENGTHEX: {
      const auto* how = reinterpret_cast<const GETTEXTLENGTHEX*>(wParam);
      std::wstring t = text_of(h);
      size_t n = t.size();
      // Paragraphs end in one character unless CR LF pairs are asked for.
      if (!how || !(how->flags & GTL_USECRLF)) n -= lines_of(t).size() - 1;
      if (how && (how->flags & GTL_NUMBYTES) && how->codepage == 1200) n *= 2;
      return static_cast<LRESULT>(n);
    }
  }
  *done = false;
  return 0;
}

LRESULT edit_message(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool rich) {
  edit_state* s = state_hook<edit_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  if (msg == WM_NCCREATE && rich) {
    s->rich = true;
    s->limit = rich_default_limit;
  }
  if (rich) {
    bool done;
    LRESULT r = rich_message(h, s, msg, wParam, lParam, &done);
    if (done) return r;
  }
  DWORD style = style_of(h);
  if (msg != WM_SETTEXT)
    if (auto r = text_control_message(h, s->font, msg, wParam, lParam)) return *r;
  switch (msg) {
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
      s->can_undo = false;
      s->anchor = s->caret = 0;
      s->scroll_x = 0;
      s->modified = false;
      // The view goes back to the first line and the scroll bar takes the new text's range at once.
      if (multiline(h)) keep_caret_in_view(h, s);
      InvalidateRect(h, nullptr, TRUE);
      // A multi-line edit does not report text set from outside.
      if (!(style & ES_MULTILINE)) {
        report(h, s, EN_UPDATE);
        UpdateWindow(h);
        report(h, s, EN_CHANGE);
      }
      return r;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case EM_SETSEL: {
      auto start = static_cast<INT_PTR>(wParam);
      auto end = static_cast<INT_PTR>(lParam);
      if (start == -1) {
        set_selection(h, s, s->caret, s->caret);  // -1 removes the selection
      } else {
        size_t n = static_cast<size_t>(GetWindowTextLengthW(h));
        size_t e = end < 0 ? n : static_cast<size_t>(end);
        set_selection(h, s, static_cast<size_t>(start), e);
      }
      return 0;
    }
    case EM_GETSEL: {
      auto a = static_cast<DWORD>(sel_start(s)), b = static_cast<DWORD>(sel_end(s));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    case EM_REPLACESEL: {
      s->typing_run = false;
      std::wstring before = text_of(h);
      const size_t anchor = s->anchor, caret = s->caret;
      if (replace_selection(h, s, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"") && wParam) {
        s->can_undo = true;
        s->undo_text = std::move(before);
        s->undo_anchor = anchor;
        s->undo_caret = caret;
      }
      return 0;
    }
    case EM_CANUNDO: return s->can_undo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: s->can_undo = false; return 0;
    case EM_UNDO:
    case WM_UNDO: {
      if (!s->can_undo || (style & ES_READONLY)) return FALSE;
      // Undoing twice redoes, as the system's edit does.
      std::wstring now = text_of(h);
      const size_t anchor = s->anchor, caret = s->caret;
      DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s->undo_text.c_str()));
      s->anchor = std::min(s->undo_anchor, s->undo_text.size());
      s->caret = std::min(s->undo_caret, s->undo_text.size());
      s->undo_text = std::move(now);
      s->undo_anchor = anchor;
      s->undo_caret = caret;
      s->typing_run = false;
      announce_change(h, s);
      return TRUE;
    }
    case EM_LIMITTEXT: s->limit = wParam ? static_cast<size_t>(wParam) : no_limit; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_SETPASSWORDCHAR:
      s->password = static_cast<wchar_t>(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR: return s->password;
    case EM_SETREADONLY:
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wParam != 0; return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(lines_of(text_of(h)).size());
    case EM_SCROLLCARET:
      keep_caret_in_view(h, s);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case WM_COPY:
    case WM_CUT:
      // A password is never copied out.
      if (sel_start(s) == sel_end(s) || secret(h)) return 0;
      put_selection(selection_kind::clipboard, text_of(h).substr(sel_start(s), sel_end(s) - sel_start(s)));
      if (msg == WM_CUT && !(style & ES_READONLY)) user_replace(h, s, L"", false);
      return 0;
    case WM_PASTE: {
      if (style & ES_READONLY) return 0;
      std::wstring with = get_selection(selection_kind::clipboard);
      if (!(style & ES_MULTILINE)) with = with.substr(0, with.find_first_of(L"\r\n"));
      if ((style & ES_NUMBER) && !std::all_of(with.begin(), with.end(), is_digit)) return (MessageBeep(0), 0);
      user_replace(h, s, with, false);
      return 0;
    }
    case WM_CLEAR:
      if (!(style & ES_READONLY)) user_replace(h, s, L"", false);
      return 0;
    case WM_CHAR: type_char(h, s, static_cast<wchar_t>(wParam)); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_DELETE) {
        if (style & ES_READONLY) return 0;
        if (s->anchor == s->caret) {
          std::wstring t = text_of(h);
          if (s->caret >= t.size()) return 0;
          s->caret += t.compare(s->caret, 2, L"\r\n") == 0 ? 2 : 1;
        }
        user_replace(h, s, L"", false);
        return 0;
      }
      move_caret(h, s, wParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (!((style & ES_PASSWORD) && !(style & ES_MULTILINE))) {
        SetFocus(h);
        auto [a, b] = word_at(text_of(h), offset_at(h, s, point_of(lParam)));
        set_selection(h, s, a, b);
        offer_primary(h, s);
        return 0;
      }
      [[fallthrough]];  // a password's words are not shown: a double click is a click
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      size_t at = offset_at(h, s, point_of(lParam));
      set_selection(h, s, GetKeyState(VK_SHIFT) < 0 ? s->anchor : at, at);
      s->dragging = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging) set_selection(h, s, s->anchor, offset_at(h, s, point_of(lParam)));
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        s->dragging = false;
        ReleaseCapture();
        offer_primary(h, s);
      }
      return 0;
    case WM_MBUTTONUP: {
      // The middle button pastes the primary selection where it is released.
      if (style & (ES_READONLY | WS_DISABLED)) return 0;
      SetFocus(h);
      std::wstring with = get_selection(selection_kind::primary);
      if (!(style & ES_MULTILINE)) with = with.substr(0, with.find_first_of(L"\r\n"));
      if (with.empty() || ((style & ES_NUMBER) && !std::all_of(with.begin(), with.end(), is_digit))) return 0;
      size_t at = offset_at(h, s, point_of(lParam));
      set_selection(h, s, at, at);
      user_replace(h, s, with, false);
      return 0;
    }
    case WM_CAPTURECHANGED: s->dragging = false; return 0;
    case WM_SETFOCUS:
      CreateCaret(h, nullptr, 1, 0);
      InvalidateRect(h, nullptr, TRUE);
      notify_parent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      DestroyCaret();
      InvalidateRect(h, nullptr, TRUE);
      notify_parent(h, EN_KILLFOCUS);
      return 0;
    case WM_VSCROLL: {
      int page = 1;
      {
        measurer m(h, s);
        page = visible_lines(h, m);
      }
      switch (LOWORD(wParam)) {
        case SB_LINEUP: scroll_to_line(h, s, s->first_line - 1); break;
        case SB_LINEDOWN: scroll_to_line(h, s, s->first_line + 1); break;
        case SB_PAGEUP: scroll_to_line(h, s, s->first_line - page); break;
        case SB_PAGEDOWN: scroll_to_line(h, s, s->first_line + page); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: scroll_to_line(h, s, HIWORD(wParam)); break;
        case SB_TOP: scroll_to_line(h, s, 0); break;
        case SB_BOTTOM: scroll_to_line(h, s, 0x7FFF); break;
      }
      return 0;
    }
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK edit_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return edit_message(h, msg, wParam, lParam, false);
}
LRESULT CALLBACK rich_edit_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return edit_message(h, msg, wParam, lParam, true);
}

}  // namespace

void register_edit_class() {
  register_control_class(L"EDIT", edit_proc, CS_DBLCLKS, IDC_IBEAM);
  register_control_class(RICHEDIT_CLASSW, rich_edit_proc, CS_DBLCLKS, IDC_IBEAM);
}

}  // namespace pls::gui::controls

namespace pls::gui {

std::wstring clipboard_text() { return get_selection(selection_kind::clipboard); }

}  // namespace pls::gui
