/*
 * Hosts a browser control in a child dialog and passes its events on as messages to the dialog's
 * parent window. WM_INITDIALOG finds the control, installs the browser sink and starts the first
 * navigation; each completed top-level document then gets a second sink for its page events. The
 * page operations go through GetDocument, which depends on loaded_ and the cached document_. The
 * object holds browser_ and document_ as plain pointers, so Disconnect must clear them and both
 * sinks before the window goes.
 */
#include "console/toolkit/views/web_browser.h"

#include <cwctype>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/dialogs/console_templates.h"
#include "console/toolkit/views/browser_version.h"

namespace pls {

namespace controls = gui::controls;

namespace {
constexpr long s_ok = 0;
constexpr long e_fail = static_cast<long>(0x80004005u);
// As an event's result this stops the browser's own action: its context menu, or following a
// clicked link.
constexpr long variant_false = 0;

bool is_space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v'; }

bool only_white_space(const std::wstring& text) {
  // An empty text runs no iteration and so counts as white space.
  for (wchar_t c : text)
    if (!is_space(c)) return false;
  return true;
}

// Depth first, descending only into elements that can hold children.
bool holds_picture(const controls::web_element& element) {
  for (const auto& child : element.children) {
    // Works on a lower-cased copy, so "IMG" matches as well as "img" and the page itself is not
    // changed.
    std::wstring tag = child->tag;
    for (wchar_t& c : tag) c = static_cast<wchar_t>(std::towlower(c));
    if (tag == L"img") return true;
    if (child->can_have_children() && holds_picture(*child)) return true;
  }
  return false;
}

// One pointer shared by all elements. The store is not owned and must stay alive while an element
// may still read its version.
registry*& version_source() {
  static registry* store = nullptr;
  return store;
}
}  // namespace

// An element that has already cached its version keeps it; the new store matters only to later
// reads.
void CWebBrowserTS::SetVersionSource(registry* store) { version_source() = store; }

CWebBrowserTS::CWebBrowserTS(IContainerTS* parent, const CParamBag& description) : CObjectWndTS(parent, description) {
  // The base constructor has already received the description, so FALSE keeps the base Create from
  // running a second time.
  CWebBrowserTS::Create(description, FALSE);
}

CWebBrowserTS::~CWebBrowserTS() {
  // The window goes without its messages reaching this object: what WM_DESTROY does runs here first.
  Disconnect();
  DestroyElementWindow();
}

void CWebBrowserTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CObjectWndTS::Create(description, TRUE);
  url_ = description.Get(toolkit_keys::web_url).GetWString();
}

HWND CWebBrowserTS::CreateBrowserWindow(HWND parent) {
  // Both registrations come before Create, which needs the dialog template and the control's
  // window class.
  gui::register_common_controls();
  gui::register_console_dialog_templates();
  // WM_INITDIALOG is handled inside this call, so the sink is set and the first navigation started
  // before the handle is returned.
  HWND h = CAxDialogImpl::Create(parent, 0);
  if (h) ::SetParent(h, parent);
  return h;
}

long CWebBrowserTS::Navigate() {
  if (!browser_) return e_fail;
  return browser_->navigate(url_.empty() ? std::wstring(L"about:blank") : url_, 0);
}

// The address is stored even without a browser, and OnInitDialog opens it once a window is
// created.
void CWebBrowserTS::NavigateTo(const std::wstring& url, int flags) {
  // Set before navigating, because a document that completes within the call clears it again; set
  // afterwards, it would stay on.
  cancel_new_windows_ = TRUE;
  url_ = url;
  if (browser_) browser_->navigate(url, flags);
}

void CWebBrowserTS::GoBack() {
  if (browser_) browser_->go_back();
}
void CWebBrowserTS::GoForward() {
  if (browser_) browser_->go_forward();
}
void CWebBrowserTS::Refresh() {
  if (browser_) browser_->refresh();
}
void CWebBrowserTS::Stop() {
  if (browser_) browser_->stop();
}

BOOL CWebBrowserTS::IsOwnWindow(HWND h) const {
  HWND self = m_hWnd;
  if (!self || !h) return FALSE;
  return (h == self || ::IsChild(self, h)) ? TRUE : FALSE;
}

// The result is nulled before the other checks, so a caller never keeps an old pointer after a
// failure. The pointer handed out is borrowed from the browser.
long CWebBrowserTS::GetDocument(controls::web_document** out) {
  if (!out) return e_fail;
  *out = nullptr;
  if (!loaded_) return e_fail;
  // The cache is empty after a frame has completed, so the top-level document is fetched from the
  // browser again here.
  if (!document_ && browser_) document_ = browser_->document();
  if (!document_) return e_fail;
  *out = document_;
  return s_ok;
}

long CWebBrowserTS::GetBody(controls::web_element** out) {
  if (!out) return e_fail;
  *out = nullptr;
  controls::web_document* document = nullptr;
  if (GetDocument(&document) != s_ok) return e_fail;
  *out = &document->body;
  return s_ok;
}

int CWebBrowserTS::IsPageEmpty() {
  controls::web_element* body = nullptr;
  if (GetBody(&body) != s_ok) return 1;
  // The picture search runs only for a blank text: " \t\r\n" without a picture gives 1, the same
  // text with one gives 0.
  return only_white_space(body->inner_text()) && !holds_picture(*body) ? 1 : 0;
}

void CWebBrowserTS::FocusElement() {
  controls::web_document* document = nullptr;
  if (GetDocument(&document) != s_ok) return;
  // Without such an element the page's focus stays where it was.
  if (controls::web_element* target = document->body.find_id(L"focus")) document->focused = target;
}

void CWebBrowserTS::FocusBody() {
  controls::web_document* document = nullptr;
  if (GetDocument(&document) == s_ok) document->focused = &document->body;
}

void CWebBrowserTS::SetFocus() {
  // GetWindow with GW_CHILD gives the first child at each level, and the walk stops at the window
  // that has none. Without a dialog window only the page's focus is tried.
  HWND inner = m_hWnd ? ::GetDlgItem(m_hWnd, web_browser_control_id) : nullptr;
  if (inner) {
    while (HWND child = ::GetWindow(inner, GW_CHILD)) inner = child;
    ::SetFocus(inner);
  }
  FocusBody();
}

// SendMessageW returns only after the parent has handled the message, so a string passed in wParam
// need only live for the call. Without a window or parent the answer is 0, which cancels nothing.
LRESULT CWebBrowserTS::Tell(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND self = m_hWnd;
  HWND parent = self ? ::GetParent(self) : nullptr;
  return parent ? ::SendMessageW(parent, msg, wParam, lParam) : 0;
}

LRESULT CWebBrowserTS::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  HWND control = ::GetDlgItem(m_hWnd, web_browser_control_id);
  ::ShowWindow(control, SW_SHOW);
  browser_ = controls::browser_of(control);
  if (browser_) {
    // The sink must be in place before Navigate, or the events of the first page, its
    // download-control query among them, would be missed.
    browser_->set_browser_sink([this](controls::browser_event_args& args) { OnBrowserEvent(args); });
    Navigate();
  }
  return 0;
}

// lParam packs the new client size, width in the low word and height in the high word, and the
// control fills it from the corner. Leaving handled FALSE lets default processing go on.
LRESULT CWebBrowserTS::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  HWND control = ::GetDlgItem(m_hWnd, web_browser_control_id);
  ::SetWindowPos(control, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  handled = FALSE;
  return 0;
}

LRESULT CWebBrowserTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  Disconnect();
  handled = FALSE;
  return 0;
}

// Safe to repeat: WM_DESTROY may run it before the destructor does, and the second run finds
// browser_ null. The sinks capture this, so they must not outlive the object.
void CWebBrowserTS::Disconnect() {
  if (browser_) {
    browser_->set_document_sink(nullptr);
    browser_->set_browser_sink(nullptr);
  }
  document_ = nullptr;
  browser_ = nullptr;
}

unsigned CWebBrowserTS::MajorVersion() {
  // Zero means not read yet. An unreadable version is cached as its substitute value, so the
  // registry is not asked at each navigation.
  if (major_version_ == 0)
    major_version_ = ReadBrowserMajorVersion(version_source()).value_or(browser_version_unreadable);
  return major_version_;
}

void CWebBrowserTS::OnBrowserEvent(controls::browser_event_args& args) {
  switch (args.id) {
    case controls::event_before_navigate: {
      Tell(WM_WEB_BEFORE_NAVIGATE, 0, 0);
      // Older browsers show their own error page instead of reporting the failed navigation.
      if (MajorVersion() < 6 && m_hWnd) {
        const size_t at = args.url.find(L"dnserror.htm");
        if (at != std::wstring::npos && at > 0) Tell(WM_WEB_NAVIGATE_ERROR, 0, reinterpret_cast<LPARAM>(m_hWnd));
      }
      break;
    }
    case controls::event_navigate_error: Tell(WM_WEB_NAVIGATE_ERROR, 0, reinterpret_cast<LPARAM>(m_hWnd)); break;
    case controls::event_document_complete:
      // Runs before the flag is cleared, so new windows are still refused while the parent handles
      // the completion message. A frame's completion clears the flag too.
      OnDocumentComplete(args);
      cancel_new_windows_ = FALSE;
      break;
    case controls::event_command_state_change:
      if (args.command == controls::command_forward) can_go_forward_ = args.enable ? TRUE : FALSE;
      if (args.command == controls::command_back) can_go_back_ = args.enable ? TRUE : FALSE;
      break;
    case controls::event_new_window:
    case controls::event_new_window2:
      if (cancel_new_windows_) args.cancel = true;
      break;
    case controls::event_ambient_download_control: args.result = web_download_control; break;
    default: break;
  }
}

void CWebBrowserTS::OnDocumentComplete(const controls::browser_event_args& args) {
  loaded_ = TRUE;
  document_ = nullptr;
  // Frames complete too: only the top-level document is kept and connected.
  if (!browser_ || args.frame != browser_) return;
  document_ = browser_->document();
  if (!document_) return;
  browser_->set_document_sink([this](controls::browser_event_args& page) { OnDocumentEvent(page); });
  document_->body.attributes[L"scroll"] = L"no";
  Tell(WM_WEB_DOCUMENT_COMPLETE, 0, 0);
}

// Asks the browser for its document instead of using document_, which a frame's completion leaves
// null. The result points into the page, so callers copy it before sending.
const std::wstring* CWebBrowserTS::LinkOfEvent() const {
  if (!browser_) return nullptr;
  const controls::web_document* document = browser_->document();
  const controls::web_element* source = document ? document->event_source : nullptr;
  if (!source) return nullptr;
  if (source->tag == L"a") return &source->href;
  if (source->tag == L"img" && source->parent && source->parent->tag == L"a") return &source->parent->href;
  return nullptr;
}

void CWebBrowserTS::OnDocumentEvent(controls::browser_event_args& args) {
  switch (args.id) {
    case controls::event_document_context_menu: {
      const controls::web_document* document = browser_ ? browser_->document() : nullptr;
      const controls::web_element* source = document ? document->event_source : nullptr;
      if (source && !source->id.empty()) {
        // A copy, so the pointer stays valid even if the parent changes the page while handling
        // the message.
        const std::wstring id = source->id;
        Tell(WM_WEB_CONTEXT_MENU, reinterpret_cast<WPARAM>(id.c_str()), 0);
      }
      // Set for elements without an id too, so the browser's own menu is suppressed for the whole
      // page.
      args.result = variant_false;
      break;
    }
    case controls::event_document_mouse_over:
    case controls::event_document_mouse_out:
    case controls::event_document_click: {
      const std::wstring* link = LinkOfEvent();
      if (!link) break;
      const std::wstring href = *link;
      const UINT msg = args.id == controls::event_document_mouse_over  ? WM_WEB_LINK_OVER
                       : args.id == controls::event_document_mouse_out ? WM_WEB_LINK_OUT
                                                                       : WM_WEB_LINK_CLICK;
      const LRESULT answer = Tell(msg, reinterpret_cast<WPARAM>(href.c_str()), 0);
      // Any answer but exactly 1 leaves the result unset, and the browser follows the link.
      if (msg == WM_WEB_LINK_CLICK && answer == 1) args.result = variant_false;
      break;
    }
    default: break;
  }
}

}  // namespace pls
