/*
 * Wraps a native combo box window as a toolkit control, with type-ahead, an input filter and
 * deletion of entries from the open list; a derived class pairs each shown text with a value. The
 * description's items wait in items_ until CreateCtrlWindow has a window to fill, which then also
 * joins the parent's message loop as a filter. PreTranslateMessage sees a key before the edit does
 * and leaves in complete_on_update_ whether OnEditUpdate may complete the text. The loop has to be
 * left before the object dies, so both OnDestroy and the destructor withdraw the filter. In the
 * derived class, SetValue records entries that need special care and GetValue reads them back.
 */
#include "console/toolkit/controls/combo_box.h"

#include <algorithm>
#include <memory>

#include "console/gui/window/posted_payload.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {

// The buffer has one place more than the reported length for the terminator, and the text is then
// cut to what was really copied. A window without text gives an empty string.
std::wstring text_of(HWND h) {
  const int n = ::GetWindowTextLengthW(h);
  std::wstring t(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
  t.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(h, t.data(), n + 1))));
  return t;
}

// Only 5.0 and older give false: 5.1 passes on the minor number, 6.0 on the major alone. A failed
// query counts as a newer system, so AdjustDropHeight then leaves the window alone.
bool version_at_least_5_1() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!::GetVersionExW(&v)) return true;
  return v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1);
}

}  // namespace

CComboBoxTS::CComboBoxTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  CComboBoxTS::Create(description, FALSE);
}

CComboBoxTS::~CComboBoxTS() {
  // Deleted while its window lives (the window is taken away without WM_DESTROY reaching this map): the
  // loop must not keep offering messages to a filter that is gone.
  WithdrawFilter();
  // Dropped before the window goes, so an edit update during teardown finds no filter to call.
  input_filter_ = nullptr;
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    DestroyElementWindow();
  }
}

// The items are only kept here, because there is no window to put them in yet.
void CComboBoxTS::Create(const CParamBag& d, BOOL init_base) {
  input_filter_ = nullptr;
  if (init_base) CControlWndTS::Create(d, TRUE);
  items_ = d.Get(combo_items_key).GetBag();
}

HWND CComboBoxTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                   void* param) {
  style |= WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL | CBS_DROPDOWNLIST;
  // CBS_DROPDOWNLIST is 3 and CBS_DROPDOWN is 2, so clearing the lowest bit turns the fixed list
  // into one with an edit field.
  if (GetState() & combo_editable) style &= ~static_cast<DWORD>(0x1);  // CBS_DROPDOWN
  if (GetState() & combo_sort) style |= CBS_SORT;
  ex_style |= WS_EX_CLIENTEDGE;
  const RECT initial{0, 0, 10, 45};
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect ? rect : &initial, title, style, ex_style, id, param);
  if (!h) return nullptr;
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetSkinFont(L"Tahoma", 0, 0)), TRUE);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (::GetComboBoxInfo(h, &info)) {
    edit_window_ = info.hwndItem;
    list_window_ = info.hwndList;
    // The item window can be the combo box itself. Low style bits mean different things for an
    // edit and a combo box, so the change is kept to a separate edit.
    if (edit_window_ && edit_window_ != h)
      ::SetWindowLongW(edit_window_, GWL_STYLE, ::GetWindowLongW(edit_window_, GWL_STYLE) & ~0x400L);
  }
  // The entries have to be there before the first can be selected, and the height is set last,
  // when the count is final.
  FillItems();
  ::SendMessageW(h, CB_SETCURSEL, 0, 0);
  AdjustDropHeight(FALSE);
  // Joined once only: filter_loop_ remembers the loop, so that the filter is later taken out of
  // the same one. Without a parent or a loop the control works without its key handling.
  if (parent_ && !filter_loop_) {
    if (CMessageLoop* loop = parent_->GetMessageLoop()) {
      loop->AddMessageFilter(this);
      filter_loop_ = loop;
    }
  }
  return h;
}

// May be called twice, as happens when WM_DESTROY comes before the destructor: the second call
// finds no loop.
void CComboBoxTS::WithdrawFilter() {
  if (filter_loop_) filter_loop_->RemoveMessageFilter(this);
  filter_loop_ = nullptr;
}

void CComboBoxTS::FillItems() {
  const int n = static_cast<int>(items_.GetCount());
  // Bag positions count from 1.
  for (int k = 1; k <= n; ++k) AddString(items_.Get(k).GetWString().c_str());
  items_ = CParamBag(items_.GetCode());
}

// Makes room for the coming entry before it is added. The result is the entry's index, which in a
// sorted list need not be the last, or a negative number on failure.
int CComboBoxTS::AddString(const wchar_t* text) {
  AdjustDropHeight(TRUE);
  return static_cast<int>(::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBoxTS::InsertString(int index, const wchar_t* text) {
  AdjustDropHeight(TRUE);
  return static_cast<int>(
      ::SendMessageW(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

// With extra_item the count includes a row that is about to be added. For a window 24 high, three
// entries and rows of 16, the height becomes 24 + 48 + 2 = 74; with no entries it is 24 + 8 = 32.
void CComboBoxTS::AdjustDropHeight(BOOL extra_item) {
  if (!m_hWnd || version_at_least_5_1()) return;
  // Older systems size the open list from the window: the field and one row per entry.
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const int count = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)) + (extra_item ? 1 : 0);
  const int field = r.bottom - r.top;
  const int row = static_cast<int>(::SendMessageW(m_hWnd, CB_GETITEMHEIGHT, 0, 0));
  const int height = count > 0 ? field + count * row + 2 : field + 8;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns FALSE on every path, so the key still reaches the window it was meant for.
BOOL CComboBoxTS::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || msg->message != WM_KEYDOWN) return FALSE;
  if (msg->hwnd != m_hWnd && msg->hwnd != edit_window_ && msg->hwnd != list_window_) return FALSE;
  const DWORD state = GetState();
  // After Delete or Backspace completion stays off, or the text just removed would be filled in
  // again at once.
  if (state & combo_type_ahead) complete_on_update_ = msg->wParam != VK_DELETE && msg->wParam != VK_BACK;
  if ((state & combo_delete_entries) && msg->wParam == VK_DELETE && list_window_ && ::IsWindowVisible(list_window_)) {
    const auto i = static_cast<int>(::SendMessageW(list_window_, LB_GETCURSEL, 0, 0));
    if (i != LB_ERR) {
      const auto n = static_cast<int>(::SendMessageW(list_window_, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
      // The text is copied before the entry is deleted, since the index then no longer refers to
      // it. The parent receives the buffer and owns it; an entry with no text gives an empty
      // string.
      auto copy = std::make_unique<wchar_t[]>(static_cast<size_t>(std::max(n, 0)) + 1);
      if (n > 0) ::SendMessageW(list_window_, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(copy.get()));
      if (!DeleteEntry(i)) return FALSE;
      gui::post_owned(::GetParent(m_hWnd), WM_COMBO_ENTRY_DELETED, static_cast<WPARAM>(GetCtrlId()), std::move(copy),
                      gui::payload_after_dispatch::receiver_owns);
      AdjustDropHeight(FALSE);
    }
  }
  return FALSE;
}

// The message returns the number of entries left, so 0 is success after the last one; only a
// negative result is a failure.
bool CComboBoxTS::DeleteEntry(int index) {
  return ::SendMessageW(m_hWnd, CB_DELETESTRING, static_cast<WPARAM>(index), 0) >= 0;
}

void CComboBoxTS::OnEditUpdate() {
  // Setting the text or selecting an entry below changes the edit again, and the guard stops that
  // from starting a second round.
  if (in_edit_update_) return;
  in_edit_update_ = TRUE;
  if (tooltip_ && tooltip_->m_hWnd) tooltip_->Hide();
  std::wstring text = text_of(m_hWnd);
  if (!text.empty() && input_filter_) {
    // The filter edits this terminated copy in place and returns false when it changed something.
    // It may shorten the text but has no room to lengthen it.
    std::wstring buffer = text;
    buffer.push_back(L'\0');
    if (!input_filter_(buffer.data())) {
      text.assign(buffer.c_str());
      ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
      if (edit_window_) {
        ::SendMessageW(edit_window_, EM_SETSEL, 0, -1);
        ::SendMessageW(edit_window_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
      }
      ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
      if (tooltip_) tooltip_->ShowBeside(this, combo_hint_time);
    }
  }
  // What the edit holds now: the filtered text when the filter removed something.
  const int length = static_cast<int>(text.size());
  if (complete_on_update_) {
    // Taken before the completion, which moves the selection.
    const auto sel = static_cast<LRESULT>(::SendMessageW(m_hWnd, CB_GETEDITSEL, 0, 0));
    const int start = LOWORD(sel), end = HIWORD(sel);
    // With "Lo" typed and an entry "Logging", the edit now holds "Logging" and "gging" gets
    // selected below, so the next key replaces it. Without a match the typed text and the caret
    // are put back. A caret in the middle of the text stays where it was.
    if (SelectCompletion(text) == CB_ERR) {
      ::SetWindowTextW(m_hWnd, text.c_str());
      if (sel != CB_ERR) ::SendMessageW(m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    }
    if (sel == CB_ERR || end >= length)
      ::SendMessageW(m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(length, -1));
    else
      ::SendMessageW(m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
  }
  in_edit_update_ = FALSE;
}

// Looks for the first entry that starts with the typed text, in any letter case, from the top of
// the list.
LRESULT CComboBoxTS::SelectCompletion(const std::wstring& typed) {
  return ::SendMessageW(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed.c_str()));
}

void CComboBoxTS::OnDropDown() {
  if (!(GetAlign() & align_autoresize) || !m_hWnd) return;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
  const int scroll = ::GetSystemMetrics(SM_CXVSCROLL);
  // The list is made as wide as its widest text plus the scroll bar and one digit: a text of 120,
  // a bar of 17 and a digit of 7 give 144. Measuring needs the combo box's own font, which is
  // selected above and put back before the DC is released.
  int widest = 0;
  const auto n = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0));
  CComboBoxT<> combo(m_hWnd);
  for (int i = 0; i < n; ++i) {
    const std::wstring t = combo.GetLBText(i);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx) + scroll);
  }
  SIZE zero{};
  ::GetTextExtentPoint32W(dc, L"0", 1, &zero);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  ::SendMessageW(m_hWnd, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + zero.cx), 0);
}

void CComboBoxTS::Place(const RECT& parent_rect, BOOL force) {
  // A negative height counts as none.
  const int h = std::max(0, static_cast<int>(offsets_.bottom));
  // The base class places the control with the capped height only. The window then gets the full
  // height, and the offset is restored below so that the next call starts from the full height
  // again.
  offsets_.bottom = std::min(h, combo_max_placed_height);
  CObjectWndTS<CComboBoxTS>::Place(parent_rect, force);
  if (tooltip_) tooltip_->Place(placed_, FALSE);
  const int placed_height = placed_.bottom - placed_.top;
  if (m_hWnd && placed_height != h)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, placed_.right - placed_.left, h,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  offsets_.bottom = h;
  AdjustDropHeight(FALSE);
}

// Paints nothing: the native window draws itself, so its rectangle is cut out of the clip region
// and what is painted into dc afterwards leaves it alone.
void CComboBoxTS::Draw(HDC dc, int dx, int dy) {
  if (!IsVisible()) return;
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  HWND owner = ::GetParent(m_hWnd);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ::ScreenToClient(owner, &a);
  ::ScreenToClient(owner, &b);
  if (a.x >= b.x || a.y >= b.y) return;
  ::ExcludeClipRect(dc, a.x + dx, a.y + dy, b.x + dx, b.y + dy);
}

LRESULT CComboBoxTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  WithdrawFilter();
  if (tooltip_) tooltip_->DestroyTooltipWindow();
  // Left unhandled so that the message goes on to its further handling.
  handled = FALSE;
  return 0;
}

void CComboBoxParamTS::FillItems() {
  const int n = static_cast<int>(items_.GetCount());
  // Items come in pairs, the shown text and then its value, at 1 and 2, 3 and 4, and so on.
  for (int k = 1; k <= n; k += 2) {
    const std::wstring display = items_.Get(k).GetWString();
    const std::wstring value = items_.Get(k + 1).GetWString();
    // A pair is recorded only if both halves are new, so the two maps stay exact inverses and the
    // first pair wins. The text is added to the list either way.
    if (!by_display_.contains(display) && !by_value_.contains(value)) {
      by_display_.emplace(display, value);
      by_value_.emplace(value, display);
    }
    AddString(display.c_str());
  }
  items_ = CParamBag(items_.GetCode());
}

// An empty value selects the first entry, a known one its item, and an unknown one is added as an
// entry of its own, so that GetValue returns it unchanged.
void CComboBoxParamTS::SetValue(const std::wstring& value, DWORD access) {
  DropExtraEntry();
  // The access bits hold on every path, an unknown value among them.
  if (value.empty()) {
    ::SendMessageW(m_hWnd, CB_SETCURSEL, 0, 0);
  } else if (auto pair = FindValue(value); pair != by_value_.end()) {
    // The whole display text: a prefix match would take "Logging" for "Log".
    const int i = CComboBoxT<>(m_hWnd).FindStringExact(-1, pair->second.c_str());
    if (i != CB_ERR) ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    // The value matched in another letter case. The caller's spelling is kept, so after "de"
    // selects the item "DE", GetValue still returns "de".
    if (i != CB_ERR && pair->first != value) {
      folded_index_ = i;
      folded_value_ = value;
    }
  } else if (m_hWnd) {
    const int i = AddString(value.c_str());
    if (i >= 0) {
      extra_index_ = i;
      extra_value_ = value;
      ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
  }
  Enable(AccessAllowsChange(access));
}

// The item of a value as it is, else of the value in other letter case: codes come from files and peers
// in either case ("de" for the item "DE").
std::map<std::wstring, std::wstring>::const_iterator CComboBoxParamTS::FindValue(const std::wstring& value) const {
  // Exact match first, because the map may hold two values that differ only in case.
  if (auto exact = by_value_.find(value); exact != by_value_.end()) return exact;
  // Folds a to z only, whatever the locale; other characters have to be identical.
  const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  return std::find_if(by_value_.begin(), by_value_.end(), [&](const auto& item) {
    return std::equal(item.first.begin(), item.first.end(), value.begin(), value.end(),
                      [&](wchar_t a, wchar_t b) { return fold(a) == fold(b); });
  });
}

void CComboBoxParamTS::DropExtraEntry() {
  // Cleared before the early return, since a folded entry is a regular item: it is forgotten but
  // stays in the list.
  folded_index_ = -1;
  folded_value_.clear();
  if (extra_index_ < 0) return;
  if (m_hWnd) ::SendMessageW(m_hWnd, CB_DELETESTRING, static_cast<WPARAM>(extra_index_), 0);
  extra_index_ = -1;
  extra_value_.clear();
  AdjustDropHeight(FALSE);
}

std::wstring CComboBoxParamTS::GetValue() {
  const auto i = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
  if (i == CB_ERR) return L"";
  // These two come before the map: an extra entry has no pair there, and a folded one would give
  // the item's spelling instead of the caller's.
  if (i == extra_index_) return extra_value_;
  if (i == folded_index_) return folded_value_;
  auto pair = by_display_.find(CComboBoxT<>(m_hWnd).GetLBText(i));
  return pair == by_display_.end() ? L"" : pair->second;
}

}  // namespace pls
