// The keyboard focus across an apply: Apply and Cancel go disabled and the synchronizing view hides the
// page, and each of those hands the focus on along the window's tab order, which wraps into the left
// pane. The page's control the user was on takes it back once the page shows again, so that the next Tab
// goes on from there, and an edit its caret and selection, so that the next key does too.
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

void CMainDlg::KeepFocusForApply(int page, HWND focus) {
  apply_focus_ = focus;
  apply_focus_page_ = page;
  apply_focus_is_edit_ = focus && (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL);
  if (!apply_focus_is_edit_) return;
  apply_text_ = gui::controls::text_of(focus);
  ::SendMessageW(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&apply_selection_.first),
                 reinterpret_cast<LPARAM>(&apply_selection_.second));
}

void CMainDlg::RestoreApplySelection(HWND edit) {
  if (edit != apply_focus_ || !apply_focus_is_edit_) return;
  // The reload sets every field's text, which puts its caret at the start: the next key would go there.
  const std::wstring now = gui::controls::text_of(edit);
  if (now == apply_text_) {
    ::SendMessageW(edit, EM_SETSEL, apply_selection_.first, static_cast<LPARAM>(apply_selection_.second));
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
  HWND target = Usable(apply_focus_) && ::IsChild(m_hWnd, apply_focus_) ? apply_focus_ : nullptr;
  // No control of the page had the focus (a click on Apply straight after the page was shown): its
  // first one takes it.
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
