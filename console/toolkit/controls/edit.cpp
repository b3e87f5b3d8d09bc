/*
 * Implements the skinned edit control and its settings variant. In password mode the window shows
 * only bullets while the real text lives in stored_, and OnUpdate merges each change of the window
 * text back into it. The same update reports to the parent when the text turns empty or non-empty,
 * then runs the optional input filter and shows or hides the warning tooltip. Rewriting the window
 * text causes further updates, so updating_ marks the control's own changes and keeps them from
 * being handled as typing.
 */
#include "console/toolkit/controls/edit.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <utility>

#include "console/gui/window/posted_payload.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {

// Non-empty when something is left after trimming white space.
bool has_content(const wchar_t* text) {
  if (!text) return false;
  for (; *text; ++text)
    if (!std::iswspace(static_cast<wint_t>(*text))) return true;
  return false;
}

// The window text in a buffer that is wiped when it goes (in password mode it holds typed characters).
CPlainTextTS window_text(HWND h) {
  // The length excludes the terminator, while the size passed to GetWindowTextW includes it, hence
  // n + 1.
  const int n = ::GetWindowTextLengthW(h);
  CPlainTextTS text(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) ::GetWindowTextW(h, text.data(), n + 1);
  return text;
}

}  // namespace

// The base constructor cannot reach this class's Create, so the edit's own keys are read here;
// FALSE keeps the base part from being read twice.
CEditTS::CEditTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  CEditTS::Create(description, FALSE);
  stored_.Clear();
  length_ = 0;
}

CEditTS::~CEditTS() {
  // The window goes first: none of its messages may reach the text being wiped.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    // The base destructor would also remove both windows, but it runs only after this class's
    // members are gone.
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    DestroyElementWindow();
  }
  stored_.Clear();
  input_filter = nullptr;
  storage_.Clear();
}

void CEditTS::Create(const CParamBag& d, BOOL init_base) {
  // Each Create drops the filter, with either value of init_base, so a caller has to set it again
  // afterwards.
  input_filter = nullptr;
  if (init_base) CControlWndTS::Create(d, TRUE);
  ReadEdit(d);
}

void CEditTS::ReadEdit(const CParamBag& d) {
  limit_ = d.Get(edit_limit_key).GetUInt();
  if (!m_hWnd) return;
  if (GetState() & edit_password) {
    ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, L'*', 0);
  } else if (GetState() & edit_multiline) {
    ::MessageBoxW(m_hWnd, L"After the control has been created, style MULTILINE cannot be set!", L"Warning...", MB_OK);
  }
}

HWND CEditTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                               void* param) {
  // These styles are fixed when the window is made. The number bit overrides multiline: with both
  // set, the control gets a single scrolling line.
  const DWORD state = GetState();
  if ((state & edit_multiline) && !(state & edit_number))
    style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
  else
    style |= ES_AUTOHSCROLL;
  if (state & edit_password) {
    style |= ES_PASSWORD;
    // From here on the mode follows this flag and not the state bit, so the text functions treat
    // the window as it was created.
    password_mode_ = true;
  }
  if (state & edit_number) style |= ES_NUMBER;
  if (state & edit_readonly) style |= ES_READONLY;
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style, ex_style, id, param);
  if (!h) return nullptr;
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetSkinFont(L"Tahoma", 0, 0)), TRUE);
  // 0 means no limit was described and leaves the control's default in force.
  if (limit_ != 0) ::SendMessageW(h, EM_LIMITTEXT, limit_, 0);
  return h;
}

BOOL CEditTS::SetText(const wchar_t* text) {
  if (password_mode_) {
    SetTextMasked(text);
    return TRUE;
  }
  return ::SetWindowTextW(m_hWnd, text ? text : L"");
}

// In password mode the text goes into stored_ and the window gets one bullet per character; null
// empties both. Otherwise the window takes the text as it is.
void CEditTS::SetTextMasked(const wchar_t* text) {
  if (!password_mode_) {
    ::SetWindowTextW(m_hWnd, text ? text : L"");
    length_ = ::GetWindowTextLengthW(m_hWnd);
    return;
  }
  stored_.Clear();
  if (text) stored_.Assign(text, wcslen(text));
  length_ = static_cast<int>(stored_.size());
  ShowBullets();
}

void CEditTS::ShowBullets() {
  // The former value is put back rather than false, because OnUpdate calls this with the flag
  // already set and still needs it afterwards.
  const bool was_updating = std::exchange(updating_, true);
  const std::wstring bullets(stored_.size(), password_bullet);
  ::SetWindowTextW(m_hWnd, bullets.c_str());
  updating_ = was_updating;
}

void CEditTS::GetText(std::wstring& out) {
  if (password_mode_) {
    const CPlainTextTS plain = stored_.Plain();
    // Wiped before the assignment, which may move to a new buffer and leave the old characters
    // behind in memory.
    WipeString(out);
    out.assign(plain.c_str(), stored_.size());
    return;
  }
  const CPlainTextTS text = window_text(m_hWnd);
  out.assign(text.c_str());
}

std::wstring CEditTS::GetText() {
  std::wstring out;
  GetText(out);
  return out;
}

// Answers the full length even when less was copied, so a caller can detect truncation. For
// "secret" and size 4 the buffer gets "sec" and a terminator, and the answer is 6. A null buffer
// just asks for the length.
int CEditTS::GetText(wchar_t* buffer, int size) {
  CPlainTextTS text = password_mode_ ? stored_.Plain() : window_text(m_hWnd);
  const int length = static_cast<int>(text.length());
  if (buffer && size > 0) {
    const int n = std::min(length, size - 1);
    std::copy(text.c_str(), text.c_str() + n, buffer);
    buffer[n] = L'\0';
  }
  return length;
}

void CEditTS::SetAutoCompleteList(const std::vector<std::wstring>& list, DWORD) { storage_.SetStrings(list); }

// Sends only on a change: typing "a" and then "b" reports 1 once, and clearing the text reports 0.
// White space alone counts as empty.
void CEditTS::ReportEmptiness(const wchar_t* text) {
  if (!(GetState() & edit_report_empty) || !m_hWnd) return;
  const bool now = has_content(text);
  if (now == has_text_) return;
  has_text_ = now;
  ::SendMessageW(::GetParent(m_hWnd), WM_EDIT_HAS_TEXT, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)), now ? 1 : 0);
}

void CEditTS::ShowHint() {
  if (tooltip_) tooltip_->ShowBeside(this, edit_hint_time);
}

void CEditTS::HideHint() {
  if (tooltip_ && tooltip_->m_hWnd) tooltip_->Hide();
}

void CEditTS::RestoreCaret(DWORD caret) {
  ::SendMessageW(m_hWnd, EM_SETSEL, caret, static_cast<LPARAM>(caret));
  ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CEditTS::OnUpdate() {
  if (updating_ || !m_hWnd) return;
  updating_ = true;
  // Read before the text is touched, because setting the window text resets the caret. The merge
  // also uses it to place the change.
  DWORD caret = 0;
  ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  {
    CPlainTextTS text = window_text(m_hWnd);
    ReportEmptiness(text.c_str());
    if (password_mode_) {
      // The window now holds bullets mixed with what was just typed. When the merge refuses that,
      // the bullets are drawn again from stored_, the warning shows and the input filter is
      // skipped.
      if (!MergeWindowText(stored_, text.c_str(), text.length(), caret)) {
        ShowBullets();
        RestoreCaret(caret);
        ShowHint();
        updating_ = false;
        return;
      }
      length_ = static_cast<int>(stored_.size());
      ShowBullets();
      RestoreCaret(caret);
    } else {
      length_ = static_cast<int>(text.length());
    }
  }
  if (input_filter) {
    // The filter works on the real text, never on the bullets, and edits this copy in place, so
    // the copy is what gets written back on a refusal.
    CPlainTextTS plain = password_mode_ ? stored_.Plain() : window_text(m_hWnd);
    if (input_filter(plain.data())) {
      HideHint();
    } else {
      if (password_mode_) {
        SetTextMasked(plain.c_str());
        RestoreCaret(caret);
      } else {
        ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(m_hWnd, EM_SETSEL, 0, -1);
        ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
        ::SendMessageW(m_hWnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(plain.c_str()));
        ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
        // Measured again, since the length taken above still counts the refused characters.
        length_ = ::GetWindowTextLengthW(m_hWnd);
      }
      // The filtered text may be empty where the typed one was not: the parent hears of it.
      CPlainTextTS now = window_text(m_hWnd);
      ReportEmptiness(now.c_str());
      ShowHint();
    }
  }
  updating_ = false;
}

void CEditTS::PostFocus(WPARAM gained) {
  HWND parent = ::GetParent(m_hWnd);
  if (!parent) return;
  // Posted and not sent, so the parent reacts after the focus change is complete. The name travels
  // in a string of its own that the layer frees after dispatch; a receiver that wants to keep it
  // must copy it.
  gui::post_owned(parent, WM_EDIT_FOCUS, gained, std::make_unique<std::wstring>(GetName()),
                  gui::payload_after_dispatch::layer_frees);
}

LRESULT CEditTS::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  PostFocus(1);
  handled = FALSE;
  return 0;
}

LRESULT CEditTS::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  HideHint();
  PostFocus(0);
  HideHint();
  handled = FALSE;
  return 0;
}

LRESULT CEditTS::OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Runs before the control takes the new text, so the text comes from the message and not from
  // the window. Leaving handled FALSE lets the control's own procedure set it.
  ReportEmptiness(reinterpret_cast<const wchar_t*>(lParam));
  handled = FALSE;
  return 0;
}

CEditParamTS::CEditParamTS(IContainerTS* parent, const CParamBag& description) : CEditTS(parent, description) {
  CEditTS::Create(description, FALSE);
}

void CEditParamTS::SetValue(const std::wstring& value, DWORD access) {
  if (GetState() & edit_password)
    SetTextMasked(value.c_str());
  else
    SetText(value.c_str());
  // Applied after the text and for any value, so access 2 disables the control even when the value
  // is empty.
  Enable(AccessAllowsChange(access));
}

std::wstring CEditParamTS::GetValue() { return GetText(); }

}  // namespace pls
