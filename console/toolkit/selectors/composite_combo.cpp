/*
 * A list box window floats over the desktop and reports to the combo, which passes the outcome to
 * its own parent. Return, space, escape, a mouse release and the loss of activation all end in the
 * list's Close, which sends the combo an accept or a cancel carrying the highlighted index. The
 * combo updates its stored selection and edit text on an accept only, then notifies the parent.
 * The list is created once and merely hidden between openings, so its highlight can differ from
 * the accepted selection until the next DropDown resets it.
 */
#include "console/toolkit/selectors/composite_combo.h"

#include "console/toolkit/core/drawing.h"

namespace pls {

// The object is detached from its window first: otherwise the final message of DestroyWindow would
// run `delete this` on an object already in its destructor.
CComboLBoxTS::~CComboLBoxTS() {
  HWND h = m_hWnd;
  if (h && ::IsWindow(h)) {
    gui::framework::detach_object(h);
    m_hWnd = nullptr;
    ::DestroyWindow(h);
  }
}

HWND CComboLBoxTS::CreateListWindow(HWND parent, const RECT& rect, DWORD style, DWORD ex_style, UINT id) {
  if (HWND h = Create(parent, rect, nullptr, style | WS_CHILD | WS_BORDER, ex_style | WS_EX_TOOLWINDOW, id)) return h;
  // A layer that keeps no windows inside the desktop makes it a top-level window of its own, which floats
  // over the others the same way.
  return Create(nullptr, rect, nullptr, (style & ~static_cast<DWORD>(WS_CHILD)) | WS_POPUP | WS_BORDER,
                ex_style | WS_EX_TOOLWINDOW, id);
}

// The owner's answer to the message may destroy this window, so the handle is copied beforehand
// and tested before hiding. The selection goes out on a cancel too, as the entry last highlighted.
void CComboLBoxTS::Close(UINT message) {
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  HWND self = m_hWnd;
  ::SendMessageW(owner_, message, static_cast<WPARAM>(GetCurSel()), 0);
  if (::IsWindow(self)) ::ShowWindow(self, SW_HIDE);
}

LRESULT CComboLBoxTS::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const LRESULT item = SendMessage(LB_ITEMFROMPOINT, 0, lParam);
  // The high word is non-zero for a point outside the client area; the capture delivers such
  // points too, and they leave the highlight alone.
  if (HIWORD(item) == 0) SetCurSel(LOWORD(item));  // inside the client area: the highlight follows
  handled = FALSE;
  return 0;
}

LRESULT CComboLBoxTS::OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  HWND self = m_hWnd;
  // The list box finishes its own handling of the release before anything is reported; the window
  // may be gone afterwards, hence the check.
  DefWindowProc(msg, wParam, lParam);
  if (!::IsWindow(self)) return 0;
  // The casts to short keep the sign: with the capture held, a point left of or above the list is
  // negative, for instance 0xFFFB is -5.
  POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ::ClientToScreen(self, &p);
  RECT r{};
  ::GetWindowRect(self, &r);
  Close(::PtInRect(&r, p) ? WM_SELECTOR_ACCEPT : WM_SELECTOR_CANCEL);
  return 0;
}

LRESULT CComboLBoxTS::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == VK_RETURN || wParam == VK_SPACE) {
    Close(WM_SELECTOR_ACCEPT);
    return 0;
  }
  if (wParam == VK_ESCAPE) {
    Close(WM_SELECTOR_CANCEL);
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CComboLBoxTS::OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The hidden list gets this message as well; without the visibility test every switch to another
  // program would report a cancel for a list that was not open.
  if (!wParam && ::IsWindowVisible(m_hWnd)) Close(WM_SELECTOR_CANCEL);
  handled = FALSE;
  return 0;
}

LRESULT CComboLBoxTS::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  handled = FALSE;
  return 0;
}

LRESULT CComboLBoxTS::OnPaletteChanged(UINT msg, WPARAM wParam, LPARAM, BOOL& handled) {
  // WM_PALETTECHANGED names in wParam the window that caused it; repainting for its own change
  // could set off another one.
  if (msg == WM_QUERYNEWPALETTE || reinterpret_cast<HWND>(wParam) != m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  handled = FALSE;
  return 0;
}

CComboBoxExTS::CComboBoxExTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator)
    : CChildDlgTS(parent, root, description, creator) {}

CComboBoxExTS::~CComboBoxExTS() {
  // Deleted while its window lives: the loop must not offer messages to a filter that is gone.
  LeaveLoop();
  DestroyList();
}

// The pointer is cleared before the window is destroyed, so a nested or repeated call, as from
// OnDestroy and then the destructor, finds nothing to do.
void CComboBoxExTS::DestroyList() {
  CComboLBoxTS* list = list_;
  list_ = nullptr;
  if (!list) return;
  if (list->m_hWnd && ::IsWindow(list->m_hWnd))
    ::DestroyWindow(list->m_hWnd);  // its final message frees it, after any handler of its own returns
  else
    delete list;  // no window: nothing would ever free it
}

// `joined_` pairs each registration with one removal, however often the two methods are called.
void CComboBoxExTS::JoinLoop() {
  if (!loop_ || joined_) return;
  loop_->AddMessageFilter(this);
  joined_ = true;
}

void CComboBoxExTS::LeaveLoop() {
  if (!loop_ || !joined_) return;
  loop_->RemoveMessageFilter(this);
  joined_ = false;
}

HWND CComboBoxExTS::EditWindow() {
  IObjectTS* edit = FindChildById(combo_edit_id);
  return edit ? edit->GetHwnd() : nullptr;
}

void CComboBoxExTS::Notify(UINT message, WPARAM wParam) {
  ::SendMessageW(::GetParent(m_hWnd), message, wParam, static_cast<LPARAM>(GetCtrlId()));
}

void CComboBoxExTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CChildDlgTS::Create(description, TRUE);
  if (!list_ && m_hWnd) {
    list_ = new CComboLBoxTS(m_hWnd);
    if (list_->CreateListWindow(::GetDesktopWindow(), RECT{0, 0, 100, 100}, 0, 0, combo_list_id))
      ::SendMessageW(list_->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetSkinFont(L"Tahoma", 0, 0)), FALSE);
    else
      DestroyList();
  }
  if (HWND edit = EditWindow())
    ::SetWindowLongW(edit, GWL_STYLE, ::GetWindowLongW(edit, GWL_STYLE) & ~static_cast<LONG>(WS_TABSTOP));
  if (!list_ || !list_->m_hWnd) return;
  const CParamBag entries = description_.Get(combo_entries).GetBag();
  const int n = static_cast<int>(entries.GetCount());
  // Entries are keyed from 1 but list indexes start at 0: keys 1, 2, 3 become indexes 0, 1, 2.
  for (int i = 1; i <= n; ++i) list_->AddString(entries.Get(i).GetWString().c_str());
  SelectEntry(0);
}

// Tells the parent nothing. An index with no entry, such as 0 in an empty list, empties the edit
// and returns LB_ERR.
int CComboBoxExTS::SelectEntry(int index) {
  if (!list_ || !list_->m_hWnd) return LB_ERR;
  const int result = list_->SetCurSel(index);
  if (HWND edit = EditWindow()) ::SetWindowTextW(edit, GetEntryText(index).c_str());
  return result;
}

int CComboBoxExTS::AddString(const wchar_t* text) { return list_ && list_->m_hWnd ? list_->AddString(text) : LB_ERR; }

int CComboBoxExTS::InsertString(int index, const wchar_t* text) {
  if (!list_ || !list_->m_hWnd) return LB_ERR;
  return static_cast<int>(
      list_->SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

int CComboBoxExTS::DeleteString(int index) {
  if (!list_ || !list_->m_hWnd) return LB_ERR;
  return static_cast<int>(list_->SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index)));
}

int CComboBoxExTS::FindString(int start, const wchar_t* text) {
  if (!list_ || !list_->m_hWnd) return LB_ERR;
  return static_cast<int>(
      list_->SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
}

// The highlighted entry, which follows the mouse while the list is open; selection() is the last
// accepted one.
int CComboBoxExTS::GetCurSel() { return list_ && list_->m_hWnd ? list_->GetCurSel() : LB_ERR; }

std::wstring CComboBoxExTS::GetEntryText(int index) {
  if (!list_ || !list_->m_hWnd) return L"";
  const LRESULT length = list_->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
  if (length < 0) return L"";
  // One character more than the length, for the terminator LB_GETTEXT writes: "three" needs 6, and
  // the resize cuts it back to 5.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      list_->SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
  return text;
}

std::wstring CComboBoxExTS::GetEditText() {
  HWND edit = EditWindow();
  if (!edit) return L"";
  const int length = ::GetWindowTextLengthW(edit);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(edit, text.data(), length + 1)));
  return text;
}

void CComboBoxExTS::DropDown() {
  if (!list_ || !list_->m_hWnd || !m_hWnd) return;
  dropped_ = TRUE;
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const int n = list_->GetCount();
  // The 2 covers the one-pixel border above and below: three entries of 13 pixels give 41, an
  // empty list just 2.
  const int height = n <= 0 ? 2 : n * static_cast<int>(list_->SendMessage(LB_GETITEMHEIGHT, 0)) + 2;
  // Puts the highlight back on the accepted entry, since a cancelled opening may have left it
  // elsewhere.
  list_->SetCurSel(selection_);
  // Shown without taking the activation, as a window inside the desktop would be.
  ::SetWindowPos(list_->m_hWnd, HWND_TOPMOST, r.left, r.bottom, r.right - r.left, height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
  ::SetCapture(list_->m_hWnd);
  Notify(WM_SELECTOR_OPENED, static_cast<WPARAM>(selection_));
}

// Takes only key presses aimed at the combo or a window inside it. Down and F4 open the list; Up
// is swallowed without effect, so it does not reach the focused part.
BOOL CComboBoxExTS::PreTranslateMessage(MSG* msg) {
  HWND self = m_hWnd;
  if (!msg || msg->message != WM_KEYDOWN || !self || (msg->hwnd != self && !::IsChild(self, msg->hwnd))) return FALSE;
  if (msg->wParam == VK_DOWN || msg->wParam == VK_F4) {
    DropDown();
    return TRUE;
  }
  return msg->wParam == VK_UP;
}

LRESULT CComboBoxExTS::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  JoinLoop();
  handled = FALSE;
  return 0;
}

// Runs while the window is going away, so the list never outlives the combo's window even if the
// combo object does.
LRESULT CComboBoxExTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  LeaveLoop();
  DestroyList();
  handled = FALSE;
  return 0;
}

LRESULT CComboBoxExTS::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!hover_) {
    hover_ = TRUE;
    // A leave request is used up by the one WM_MOUSELEAVE it yields, so it is made again on the
    // first move after each leave.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&track);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  handled = FALSE;
  return 0;
}

LRESULT CComboBoxExTS::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (hover_) {
    hover_ = FALSE;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  handled = FALSE;
  return 0;
}

// The edit is updated before the parent hears anything, so a parent reading it sees the new text.
// Going from entry 0 to 2 sends closing, closed and changed, each with 2; accepting 2 again leaves
// out the last. An empty list delivers -1.
LRESULT CComboBoxExTS::OnAccept(UINT, WPARAM wParam, LPARAM, BOOL&) {
  dropped_ = FALSE;
  const int old = selection_;
  selection_ = static_cast<int>(wParam);
  if (HWND edit = EditWindow()) ::SetWindowTextW(edit, GetEntryText(selection_).c_str());
  Notify(WM_SELECTOR_CLOSING, static_cast<WPARAM>(selection_));
  Notify(WM_SELECTOR_CLOSED, static_cast<WPARAM>(selection_));
  if (selection_ != old) Notify(WM_SELECTOR_CHANGED, static_cast<WPARAM>(selection_));
  return 1;
}

// Passes on the entry last highlighted, while the selection and the edit stay: with 0 accepted and
// 1 highlighted, the parent gets 1 and the next opening starts at 0.
LRESULT CComboBoxExTS::OnCancel(UINT, WPARAM wParam, LPARAM, BOOL&) {
  dropped_ = FALSE;
  Notify(WM_SELECTOR_CLOSING, wParam);
  Notify(WM_SELECTOR_CLOSED, wParam);
  return 1;
}

LRESULT CComboBoxExTS::OnChanged(UINT, WPARAM wParam, LPARAM, BOOL&) {
  Notify(WM_SELECTOR_CHANGED, wParam);
  return 1;
}

// Null without a parent. When the window cannot be created, the combo is still returned, without
// one.
IObjectTS* MakeCompositeCombo(IContainerTS* parent, const CParamBag& description) {
  if (!parent) return nullptr;
  auto* combo = new CComboBoxExTS(parent, parent->GetRootContext(), description, nullptr);
  HWND owner = parent->GetHwnd();
  if (HWND h = combo->CChildDlgTS::Create(owner, 0)) ::SetParent(h, owner);
  return combo;
}

}  // namespace pls
