// The keyboard focus across an apply: Apply and Cancel go disabled and the synchronizing view hides the
// page, and each of those hands the focus on along the window's tab order, which wraps into the left
// pane. The page's control the user was on takes it back once the page shows again, so that the next Tab
// goes on from there, and an edit its caret and selection, so that the next key does too. The same holds
// when the apply question is cancelled (the tab or row clicked took the focus) and when a page the user
// left shows again (its field was hidden, which handed the focus on).
#include "console/gui/controls/control_base.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/win_window.h"
#include "console/main/window/main_dlg.h"
#include "console/toolkit/panels/pane.h"

namespace pls {

namespace {

// The buttons that end a page's edit: the focus they hold when pressed is no place to come back to.
constexpr const wchar_t* apply_buttons[] = {L"server_options_apply_button", L"server_options_cancel_button",
                                            L"settings_apply_button", L"settings_cancel_button"};

bool IsInputDown(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: return true;
    default: return false;
  }
}

bool Usable(HWND window) {
  return window && ::IsWindow(window) && ::IsWindowVisible(window) && ::IsWindowEnabled(window);
}

}  // namespace

bool CMainDlg::IsApplyButton(HWND window) {
  for (const wchar_t* name : apply_buttons)
    if (IObjectTS* button = FindChild(name); button && button->GetHwnd() == window) return true;
  return false;
}

HWND CMainDlg::PageWindow() {
  IContainerTS* bar = GetRightBar();
  return bar ? bar->GetHwnd() : nullptr;
}

void CMainDlg::NoteInputFocus(const MSG* msg) {
  if (!msg || !IsInputDown(msg->message)) return;
  // The user acts again: the focus is the user's from here on.
  apply_focus_page_ = 0;
  // As the key or the button goes down, the focus is still where the user was; a click on Apply takes it
  // only afterwards.
  const HWND focus = ::GetFocus();
  if (focus && !IsApplyButton(focus)) input_focus_ = focus;
}

HWND CMainDlg::FocusToKeep() {
  const HWND page = PageWindow();
  HWND focus = ::GetFocus();
  if (!focus || IsApplyButton(focus)) focus = input_focus_;
  return page && focus && ::IsChild(page, focus) ? focus : nullptr;
}

CMainDlg::KeptFocus CMainDlg::KeepFocusOf(HWND control) {
  KeptFocus kept;
  kept.control = control;
  kept.is_edit = control && (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL);
  if (!kept.is_edit) return kept;
  kept.text = gui::controls::text_of(control);
  ::SendMessageW(control, EM_GETSEL, reinterpret_cast<WPARAM>(&kept.selection.first),
                 reinterpret_cast<LPARAM>(&kept.selection.second));
  return kept;
}

void CMainDlg::KeepFocusForApply(int page, HWND focus) {
  apply_focus_ = KeepFocusOf(focus);
  apply_focus_page_ = page;
}

void CMainDlg::RestoreApplySelection(HWND edit) {
  if (edit != apply_focus_.control || !apply_focus_.is_edit) return;
  // The reload sets every field's text, which puts its caret at the start: the next key would go there.
  const std::wstring now = gui::controls::text_of(edit);
  if (now == apply_focus_.text) {
    ::SendMessageW(edit, EM_SETSEL, apply_focus_.selection.first, static_cast<LPARAM>(apply_focus_.selection.second));
  } else {
    ::SendMessageW(edit, EM_SETSEL, now.size(), static_cast<LPARAM>(now.size()));
  }
}

void CMainDlg::RestoreApplyFocus() {
  if (apply_focus_page_ == 0 || IsSynchronizingPage(current_page_)) return;
  if (current_page_ != apply_focus_page_) {
    apply_focus_page_ = 0;
    return;
  }
  // Kept until the user acts: a room page's reload after its apply may wait for the server once more.
  // The keyboard is with another program or window: the focus set now would take it from there, so the
  // page's control takes it back when this window is active again.
  if (::GetActiveWindow() != m_hWnd) return;
  const HWND page = PageWindow();
  if (!Usable(page)) return;
  // A cancelled question gives the keyboard back to the room tree too, when the user was there.
  const HWND kept = apply_focus_.control;
  HWND target = Usable(kept) && ::IsChild(m_hWnd, kept) ? kept : nullptr;
  // No control of the page had the focus (a click on Apply straight after the page was shown): its
  // first one takes it.
  if (!target && apply_focus_.first_field) {
    // A page without a field keeps the keyboard where it is, unless that is a button that Return presses.
    target = FirstFieldOfPage();
    const HWND focus = ::GetFocus();
    if (!target && focus && (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
      target = page;
  }
  if (!target) target = ::GetNextDlgTabItem(page, nullptr, FALSE);
  if (target && ::GetFocus() != target) ::SetFocus(target);
  RestoreApplySelection(target);
}

void CMainDlg::KeepFocusForQuestion() {
  // By now the tab, button or row clicked has the focus; as the click went down the user was elsewhere.
  const HWND user = input_focus_;
  question_focus_ = Usable(user) && ::IsChild(m_hWnd, user) ? user : ::GetFocus();
}

void CMainDlg::GiveFocusBackAfterQuestion(HWND asked_from) {
  if (!Usable(asked_from) || !::IsChild(m_hWnd, asked_from)) return;
  // Given back as the box goes; when the window is not active yet, as soon as it is (the dialog's own
  // restore would hand the keyboard to the tab that asked).
  KeepFocusForApply(current_page_, asked_from);
  RestoreApplyFocus();
}

void CMainDlg::NotePageFocus(int left) {
  if (IsSynchronizingPage(left)) return;
  const HWND page = PageWindow();
  const auto on_page = [&](HWND control) {
    return Usable(control) && page && ::IsChild(page, control) && !IsApplyButton(control) &&
           !IsNavigationButton(control);
  };
  // A click on a tab has given it the focus already; as the click went down the user was in the page.
  HWND user = ::GetFocus();
  if (!on_page(user)) user = input_focus_;
  if (on_page(user)) page_focus_[left] = KeepFocusOf(user);
}

HWND CMainDlg::FirstFieldOfPage() {
  // A room's page lies in the settings bar, below the room's own state (its user list).
  IContainerTS* settings = IsRoomPage(GetCurrentPage()) ? GetSettingsBar() : nullptr;
  const HWND page = settings && settings->GetHwnd() ? settings->GetHwnd() : PageWindow();
  if (!Usable(page)) return nullptr;
  const HWND first = ::GetNextDlgTabItem(page, nullptr, FALSE);
  HWND c = first;
  // Bounded: a tab order that does not come round to its start ends the walk too.
  for (int steps = 0; c && steps < 1000; ++steps) {
    const LRESULT code = ::SendMessageW(c, WM_GETDLGCODE, 0, 0);
    if (Usable(c) && ::IsChild(page, c) && !IsNavigationButton(c) && !IsApplyButton(c) &&
        !(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
      return c;
    c = ::GetNextDlgTabItem(page, c, FALSE);
    if (c == first) break;
  }
  return nullptr;
}

void CMainDlg::FocusShownPage(int left, HWND asked_from) {
  // Back from the synchronizing state, the apply's own focus comes back.
  if (IsSynchronizingPage(left)) return;
  const int shown = GetCurrentPage();
  if (shown == left) return;
  const HWND page = PageWindow();
  const auto kept = page_focus_.find(shown);
  if (kept == page_focus_.end()) {
    // A page shown for the first time by its tab or panel button (or Ctrl+Tab from a page): the tab the
    // click focused is hidden or passes the keyboard on along the tab order as the page loads, to a button
    // that Return would press ("Reset statistics", "Add"). The page's first field takes it instead, once
    // the page shows its values; a page shown from the tree or by the program leaves it where it is.
    if (!asked_from || !::IsChild(m_hWnd, asked_from) ||
        !(IsNavigationButton(asked_from) || ::IsChild(page, asked_from)))
      return;
    apply_focus_ = KeptFocus{};
    apply_focus_.first_field = true;
    apply_focus_page_ = shown;
    RestoreApplyFocus();
    return;
  }
  const HWND focus = ::GetFocus();
  if (Usable(focus) && ::IsChild(m_hWnd, focus) && !::IsChild(page, focus) && !IsNavigationButton(focus)) return;
  // Given once the page shows its loaded values (its load may wait for the server), as after an apply.
  apply_focus_ = kept->second;
  apply_focus_page_ = shown;
  RestoreApplyFocus();
}

LRESULT CMainDlg::OnActivateForApplyFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (LOWORD(wParam) != WA_INACTIVE && apply_focus_page_ != 0) ::PostMessageW(m_hWnd, apply_focus_message, 0, 0);
  return 0;
}

LRESULT CMainDlg::OnApplyFocusMessage(UINT, WPARAM, LPARAM, BOOL&) {
  RestoreApplyFocus();
  return 0;
}

}  // namespace pls
