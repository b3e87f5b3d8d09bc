/*
 * Wraps the rich edit control: it loads the control's library, turns state bits into window
 * styles, and reports focus, context menu requests and the presence of text to the parent window.
 * The library is loaded in the constructor, before CreateCtrlWindow needs the window class. Create
 * reads the text limit that CreateCtrlWindow applies. The message handlers report first and then
 * leave the message to the control itself. CRichParamTS adds a value that is read from and written
 * to the window.
 */
#include "console/toolkit/views/rich_edit.h"

#include <cwctype>
#include <memory>

#include "console/gui/window/posted_payload.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {
// One handle shared by all rich edits. While it is null, each new control tries to load the
// library again.
HMODULE& rich_library() {
  static HMODULE library = nullptr;
  return library;
}
}  // namespace

HMODULE CRichEditTS::Library() { return rich_library(); }

CRichEditTS::CRichEditTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  if (!rich_library()) {
    rich_library() = ::LoadLibraryW(L"riched20.dll");
    if (!rich_library()) rich_library() = ::LoadLibraryW(L"riched32.dll");
  }
  CRichEditTS::Create(description, FALSE);
}

void CRichEditTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CControlWndTS::Create(description, TRUE);
  // Read before the window check, because the limit must be known when the window is created
  // later.
  limit_ = description.Get(toolkit_keys::rich_limit).GetUInt();
  if (!m_hWnd) return;
  // On an existing window the password character can still be set by a message, whereas the
  // multi-line style is fixed at creation.
  if (state_ & rich_password) {
    ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, L'*', 0);
  } else if (state_ & rich_multi_line) {
    ::MessageBoxW(m_hWnd, L"After the control has been created, style EDTST_MULTILINE cannot be set!", L"Warning...",
                  MB_OK);
  }
}

HWND CRichEditTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                   void* param) {
  style |= ES_AUTOHSCROLL;
  if (state_ & rich_password) style |= ES_PASSWORD;
  // Numbers win over multi-line when both bits are set. A multi-line control loses ES_AUTOHSCROLL
  // so that its lines wrap, and takes Enter as a new line instead of leaving it to the dialog's
  // default button.
  if (state_ & rich_numbers) {
    style |= ES_NUMBER;
  } else if (state_ & rich_multi_line) {
    style &= ~ES_AUTOHSCROLL;
    style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
  }
  if (state_ & rich_read_only) style |= ES_READONLY;
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style, ex_style, id, param);
  if (!h) return nullptr;
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetSkinFont(L"Tahoma", 0, 0)), TRUE);
  // A limit of 0 leaves the control's own default in force.
  if (limit_ != 0) ::SendMessageW(h, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(limit_));
  return h;
}

std::wstring CRichEditTS::WindowText() const {
  const int length = ::GetWindowTextLengthW(m_hWnd);
  // One more character for the terminator, which is cut off again below: a text of 5 gets a buffer
  // of 6 and is resized to 5. A failed call gives an empty string.
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int got = ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

// Reports only a change between blank and not blank; text made of white space alone counts as
// blank.
void CRichEditTS::NotifyHasText(const std::wstring& text) {
  if (!(state_ & rich_report_text)) return;
  bool any = false;
  for (wchar_t c : text)
    if (!std::iswspace(static_cast<wint_t>(c))) {
      any = true;
      break;
    }
  const BOOL now = any ? TRUE : FALSE;
  if (now == has_text_) return;
  // Stored before the message is sent, so a text change made by the parent while handling it
  // compares with the new state.
  has_text_ = now;
  ::SendMessageW(::GetParent(m_hWnd), WM_RICH_HAS_TEXT, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)), now);
}

void CRichEditTS::ScrollToEnd() {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  ::GetScrollInfo(m_hWnd, SB_VERT, &info);
  // The last position that still fills a page: with a maximum of 99 and a page of 20 it is 80.
  const int position = info.nMax - static_cast<int>(info.nPage) + 1;
  SCROLLINFO to{};
  to.cbSize = sizeof to;
  to.fMask = SIF_POS;
  to.nPos = position;
  ::SetScrollInfo(m_hWnd, SB_VERT, &to, TRUE);
  ::PostMessageW(m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(position)), 0);
  GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
  const LONG end = static_cast<LONG>(::SendMessageW(m_hWnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
  // Equal ends select nothing and put the caret behind the last character.
  CHARRANGE caret{end, end};
  ::SendMessageW(m_hWnd, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
}

void CRichEditTS::PostFocus(BOOL gained) {
  // The name travels with the message and is freed by the layer, also when the message never arrives.
  gui::post_owned(::GetParent(m_hWnd), WM_RICH_FOCUS, static_cast<WPARAM>(gained),
                  std::make_unique<std::wstring>(GetName()), gui::payload_after_dispatch::layer_frees);
}

// Takes client coordinates and posts screen coordinates. Each is packed into 16 bits, so the
// receiver must read them as signed: they are negative on a monitor left of or above the primary
// one.
void CRichEditTS::PostContextMenu(POINT point) {
  ::ClientToScreen(m_hWnd, &point);
  ::PostMessageW(::GetParent(m_hWnd), WM_RICH_CONTEXT_MENU, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)),
                 MAKELPARAM(point.x, point.y));
}

LRESULT CRichEditTS::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  PostFocus(TRUE);
  ScrollToEnd();
  // The control must still get the message, or it would not set up its caret.
  handled = FALSE;
  return 0;
}

LRESULT CRichEditTS::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  PostFocus(FALSE);
  handled = FALSE;
  return 0;
}

LRESULT CRichEditTS::OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const auto* text = reinterpret_cast<const wchar_t*>(lParam);
  // The control has not taken the new text yet, so it is read from the message and not from the
  // window. A null pointer means an empty text.
  NotifyHasText(text ? text : L"");
  handled = FALSE;
  return 0;
}

LRESULT CRichEditTS::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  // A context menu asked for with the mouse follows the right release, which was reported already.
  if (lParam != static_cast<LPARAM>(static_cast<DWORD>(MAKELPARAM(-1, -1))) && lParam != -1) return 0;
  // Asked for from the keyboard, the message has no point (both forms of -1 are accepted), so the
  // caret's place is used, in client coordinates as PostContextMenu expects.
  POINT caret{};
  ::GetCaretPos(&caret);
  PostContextMenu(caret);
  handled = FALSE;
  return 0;
}

LRESULT CRichEditTS::OnRButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // The casts to short keep the sign: 0xFFFB is read as -5, not 65531.
  PostContextMenu(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
  handled = FALSE;
  return 0;
}

CRichParamTS::CRichParamTS(IContainerTS* parent, const CParamBag& description) : CRichEditTS(parent, description) {
  CRichEditTS::Create(description, FALSE);
}

// The access decides only whether the control is enabled; the text is written in either case.
// Without a window the value is not kept.
void CRichParamTS::SetValue(const std::wstring& value, DWORD access) {
  if (m_hWnd) ::SetWindowTextW(m_hWnd, value.c_str());
  Enable(AccessAllowsChange(access));
}

// Reads what the window holds now, including the user's edits; without a window the result is
// empty.
std::wstring CRichParamTS::GetValue() {
  if (!m_hWnd) return L"";
  const int length = ::GetWindowTextLengthW(m_hWnd);
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int got = ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace pls
