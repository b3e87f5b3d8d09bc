/*
 * Shows a list whose last item is a link that asks the parent to clear the history, and keeps a
 * map that mirrors the other items. Additions go in front of the link and raise the indices
 * recorded behind them, and deletions lower them, so list and map must change together through
 * these methods. Drawing the link stores its rectangle in the subclassed list window, where mouse
 * moves read it to choose the cursor. A click on the link moves the selection to the item before
 * it, while the clear request is posted and so arrives later.
 */
#include "console/toolkit/selectors/history_combo.h"

#include <cwctype>

#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {

// Folds one character at a time, so the length stays the same. Map keys and typed prefixes both
// pass through here, which is what makes the lookups ignore case.
std::wstring lower(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

const wchar_t default_clear_caption[] = L"Clear History";
constexpr COLORREF link_colour = 0xFF0000;

}  // namespace

LRESULT CListBoxHistoryTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // The casts to short keep coordinates negative when the mouse is captured and left of or above
  // the list: a low word of 0xFFFF becomes -1, not 65535.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ::SetCursor(::LoadCursorW(nullptr, ::PtInRect(&hot, p) ? IDC_HAND : IDC_ARROW));
  handled = FALSE;
  return 0;
}

LRESULT CListBoxHistoryTS::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // The low word is the nearest item and the high word is nonzero when the point lies outside the
  // client area, so releasing the button outside the list asks for nothing.
  const LRESULT item = ::SendMessageW(m_hWnd, LB_ITEMFROMPOINT, 0, lParam);
  const LRESULT count = ::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0);
  // With three items the link is item 2, and 2 + 1 == 3 passes. The link's whole row counts here,
  // not just the rectangle used for the hand cursor.
  if (HIWORD(item) == 0 && static_cast<LRESULT>(LOWORD(item)) + 1 == count)
    ::PostMessageW(parent_window, WM_HISTORY_CLEAR, 0, control_id);
  handled = FALSE;
  return 0;
}

CComboBoxHistoryTS::CComboBoxHistoryTS(IContainerTS* parent, const CParamBag& description)
    : CComboBoxTS(parent, description) {
  // FALSE skips the base's Create, so this call does no more than read the caption.
  CComboBoxHistoryTS::Create(description, FALSE);
}

CComboBoxHistoryTS::~CComboBoxHistoryTS() {
  // A list window that is still alive must stop calling into list_ before that member is
  // destroyed.
  if (list_.m_hWnd && ::IsWindow(list_.m_hWnd)) list_.UnsubclassWindow();
  ClearInputFilter();
  history_.clear();
}

void CComboBoxHistoryTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CComboBoxTS::Create(description, TRUE);
  clear_caption_ = description.Get(history_clear_caption).GetWString();
  if (clear_caption_.empty()) clear_caption_ = default_clear_caption;
}

// Has the base make an owner-drawn window, then hooks its list. CBS_HASSTRINGS makes the control
// store the texts, so EntryText can read them back although the drawing is done here.
HWND CComboBoxHistoryTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style,
                                          UINT id, void* param) {
  // Sorted by the window, the clear entry could move up and a click on the last text would clear the
  // history: the window is made without sorting, and the history sorts through its own insertion.
  const bool sort = (GetState() & combo_sort) != 0;
  // The bit is off just for the base call. It is put back before the failure check, so AddString
  // finds it in either case.
  if (sort) ModifyState(combo_sort, 0);
  HWND h = CComboBoxTS::CreateCtrlWindow(parent, rect, title, style | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, ex_style, id,
                                         param);
  if (sort) ModifyState(0, combo_sort);
  if (!h) return nullptr;
  link_font_ = GetSkinFont(L"Tahoma", 0, 0x200);
  if (HWND list = GetListWindow()) {
    list_.SubclassWindow(list);
    list_.parent_window = ::GetParent(h);
    list_.control_id = GetCtrlId();
  }
  return h;
}

// Includes the link: one history text gives 2. The other methods therefore take n - 1 as the
// link's index.
int CComboBoxHistoryTS::Count() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }

std::wstring CComboBoxHistoryTS::EntryText(int index) const {
  // The length leaves out the terminating null, hence the extra character in the buffer. A bad
  // index gives a negative length and an empty text.
  const LRESULT length = ::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return L"";
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      ::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
  return text;
}

// Fills an empty list with the text at index 0 and the link at index 1. CB_ADDSTRING appends
// because the window does not sort. If the text is refused, neither link nor record is made.
int CComboBoxHistoryTS::FirstEntry(const wchar_t* text) {
  const LRESULT result = ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (result < 0) return static_cast<int>(result);
  history_.emplace(lower(text), Entry{0, text});
  ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(clear_caption_.c_str()));
  return static_cast<int>(result);
}

// Call this after the window has accepted the text. Inserting at 1 turns recorded indices 0, 1, 2
// into 0, 2, 3, and the new text then takes 1.
void CComboBoxHistoryTS::HistoryInsert(int position, const std::wstring& text) {
  for (auto& [key, entry] : history_)
    if (entry.index >= position) ++entry.index;
  history_.emplace(lower(text), Entry{position, text});  // a text already there keeps its first item
}

int CComboBoxHistoryTS::AddString(const wchar_t* text) {
  if (!m_hWnd || !text) return CB_ERR;
  AdjustDropHeight(TRUE);
  const int n = Count();
  if (n <= 0) return FirstEntry(text);
  int position = n - 1;
  if (GetState() & combo_sort) {
    const std::wstring key = lower(text);
    // The first greater text gives the place: adding "b" to a, c, link stops at i = 1. Equal texts
    // are passed over, and with none greater the text goes directly before the link.
    for (int i = 0; i < n - 1; ++i)
      if (lower(EntryText(i)) > key) {
        position = i;
        break;
      }
  }
  // The base's version is named because this class's InsertString would update the history as
  // well, shifting the indices twice.
  const int result = CComboBoxTS::InsertString(position, text);
  if (result < 0) return result;
  HistoryInsert(position, text);
  return result;
}

int CComboBoxHistoryTS::InsertString(int index, const wchar_t* text) {
  if (!m_hWnd || !text) return CB_ERR;
  AdjustDropHeight(TRUE);
  const int n = Count();
  if (n <= 0) return FirstEntry(text);
  // With a, b, link (n = 3), both -1 and 7 become 2, just before the link, while 1 stays 1. The
  // sort state is not consulted here.
  const int position = index < 0 || index > n - 1 ? n - 1 : index;
  const LRESULT result =
      ::SendMessageW(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text));
  if (result < 0) return static_cast<int>(result);
  HistoryInsert(position, text);
  return static_cast<int>(result);
}

int CComboBoxHistoryTS::DeleteString(int index) {
  const int n = Count();
  if (n == CB_ERR) return -1;
  if (index >= 0 && index < n - 1) {
    // The key has to be read before the item is gone from the window.
    const std::wstring key = lower(EntryText(index));
    if (::SendMessageW(m_hWnd, CB_DELETESTRING, static_cast<WPARAM>(index), 0) >= 0) {
      auto it = history_.find(key);
      // Two equal texts share one record, which belongs to the one added first. Deleting the other
      // leaves that record in place.
      if (it != history_.end() && it->second.index == index) history_.erase(it);
      for (auto& [k, entry] : history_)
        if (entry.index > index) --entry.index;
      // A count of 2 meant one text and the link. The link is now item 0 and goes too, so an empty
      // history has an empty list.
      if (n == 2) ::SendMessageW(m_hWnd, CB_DELETESTRING, 0, 0);
    }
  }
  AdjustDropHeight(FALSE);
  return -1;
}

bool CComboBoxHistoryTS::DeleteEntry(int index) {
  const int n = Count();
  if (n == CB_ERR || index < 0 || index >= n - 1) return false;
  DeleteString(index);
  // DeleteString returns -1 even on success, so the count tells whether an item went.
  return Count() < n;
}

void CComboBoxHistoryTS::ResetContent() {
  ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
  history_.clear();
  AdjustDropHeight(FALSE);
}

int CComboBoxHistoryTS::GetHistoryCount() {
  const int n = Count();
  return n > 0 ? n - 1 : n;
}

int CComboBoxHistoryTS::FindHistory(const std::wstring& typed) const {
  const std::wstring key = lower(typed);
  // An empty text matches the first record, since comparing zero characters succeeds.
  for (const auto& [k, entry] : history_)
    if (k.compare(0, key.size(), key) == 0) return entry.index;
  return -1;
}

LRESULT CComboBoxHistoryTS::SelectCompletion(const std::wstring& typed) {
  const int n = Count();
  const int i = FindHistory(typed);
  if (i >= 0 && i < n - 1) {
    last_selection_ = static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0));
    return last_selection_;
  }
  // Nothing completes: a selection left on the clear entry goes (the caller puts the typed text back).
  if (n > 0 && ::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0) == n - 1)
    ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  return CB_ERR;
}

void CComboBoxHistoryTS::OnSelectionChange() {
  const int n = Count();
  const int s = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
  // An empty list would also match n - 1 == -1, hence the CB_ERR test. With a, b, link, index 2
  // becomes 1. CB_SETCURSEL raises no CBN_SELCHANGE, so one is sent by hand.
  if (s == CB_ERR || s != n - 1) return;
  // The clear entry is a link, never a selection: the one before it is.
  last_selection_ = static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(n - 2), 0));
  ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetCtrlId(), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CComboBoxHistoryTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The old procedure is put back just when this subclass is still the outermost one; otherwise a
  // later subclass would be cut off.
  if (list_.m_hWnd && ::IsWindow(list_.m_hWnd) &&
      ::GetWindowLongPtrW(list_.m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(list_.GetWindowProc()))
    list_.UnsubclassWindow();
  handled = FALSE;
  return 0;
}

LRESULT CComboBoxHistoryTS::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) {
    TEXTMETRICW tm{};
    HDC dc = ::GetDC(m_hWnd);
    ::GetTextMetricsW(dc, &tm);
    ::ReleaseDC(m_hWnd, dc);
    item->itemHeight = static_cast<UINT>(tm.tmHeight);
  }
  return TRUE;
}

LRESULT CComboBoxHistoryTS::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (!item || item->itemID == static_cast<UINT>(-1)) return TRUE;
  const int n = Count();
  if (n == CB_ERR) return TRUE;
  HDC dc = item->hDC;
  const RECT r = item->rcItem;
  const int bx = LOWORD(::GetDialogBaseUnits()) / 2;
  const std::wstring text = EntryText(static_cast<int>(item->itemID));
  const COLORREF old_text = ::GetTextColor(dc), old_back = ::GetBkColor(dc);
  if (static_cast<int>(item->itemID) == n - 1) {
    ::SetTextColor(dc, link_colour);
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    HGDIOBJ old_font = link_font_ ? ::SelectObject(dc, link_font_) : nullptr;
    // DT_CALCRECT draws nothing and sets right and bottom to the text's size, as left and top are
    // 0.
    RECT measured{0, 0, 1000, 100};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    // Right-aligned with a margin: a right edge of 140, a width of 60 and bx = 4 give x = 76.
    const int x = r.right - measured.right - bx;
    const int y = (r.top + r.bottom - tm.tmHeight) / 2;
    const int inset = ((r.bottom - r.top) - (measured.bottom - measured.top)) / 2;
    list_.hot = RECT{x, r.top + inset, x + measured.right, r.bottom - inset};
    ::ExtTextOutW(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    if (old_font) ::SelectObject(dc, old_font);
  } else {
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::SetBkColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    const int y = (r.top + r.bottom - tm.tmHeight) / 2;
    ::ExtTextOutW(dc, bx, y, ETO_CLIPPED | ETO_OPAQUE, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  }
  ::SetTextColor(dc, old_text);
  ::SetBkColor(dc, old_back);
  if (item->itemState & ODS_FOCUS) {
    RECT focus = r;
    ::DrawFocusRect(dc, &focus);
  }
  return TRUE;
}

}  // namespace pls
