#pragma once
// CWebBrowserTS: a web page inside a skinned window. The element is a small dialog (template 103) holding
// the browser control (1002), sized to the dialog; it is the control's event sink and tells its parent
// container's window of page events with WM_WEB_*: document complete, before navigation, context menu,
// mouse over and out of a link, link click (1 from the parent cancels it) and navigation error. New
// windows are refused until the first document has completed. Key 16 is the address ("about:blank" when
// empty). GUI thread only.
#include <string>

#include "console/gui/controls/browser_control.h"
#include "console/gui/framework/dialog_impl.h"
#include "console/toolkit/core/object_wnd.h"
#include "platform/registry.h"

namespace pls {

inline constexpr UINT WM_WEB_DOCUMENT_COMPLETE = 1654;
inline constexpr UINT WM_WEB_BEFORE_NAVIGATE = 1655;
inline constexpr UINT WM_WEB_CONTEXT_MENU = 1656;  // wParam the element's id (const wchar_t*)
inline constexpr UINT WM_WEB_LINK_OVER = 1657;     // wParam the link's href (const wchar_t*)
inline constexpr UINT WM_WEB_LINK_OUT = 1658;
inline constexpr UINT WM_WEB_LINK_CLICK = 1659;      // answer 1 cancels the click
inline constexpr UINT WM_WEB_NAVIGATE_ERROR = 1660;  // lParam the element's dialog window

inline constexpr int web_browser_dialog = 103;
inline constexpr int web_browser_control_id = 1002;
// Silent; no ActiveX controls, Java or scripts; pictures are loaded.
inline constexpr long web_download_control = 0x40000790;

namespace toolkit_keys {
inline constexpr int web_url = 16;
}  // namespace toolkit_keys

class CWebBrowserTS : public CAxDialogImpl<CWebBrowserTS>, public CObjectWndTS<CWebBrowserTS> {
 public:
  enum { IDD = web_browser_dialog };

  CWebBrowserTS(IContainerTS* parent, const CParamBag& description);
  ~CWebBrowserTS() override;

  using CObjectWndTS::GetParent;
  void Create(const CParamBag& description, BOOL init_base) override;
  // The dialog window, a child of `parent`.
  HWND CreateBrowserWindow(HWND parent);

  // The address of key 16, or "about:blank"; E_FAIL without a browser.
  virtual long Navigate();
  void NavigateTo(const std::wstring& url, int flags);

  gui::controls::browser_control* GetBrowser() const { return browser_; }
  std::wstring GetUrl() const { return url_; }
  BOOL CanGoBack() const { return can_go_back_; }
  BOOL CanGoForward() const { return can_go_forward_; }
  void GoBack();
  void GoForward();
  void Refresh();
  void Stop();
  BOOL IsOwnWindow(HWND h) const;
  BOOL IsLoaded() const { return loaded_; }
  BOOL CancelsNewWindows() const { return cancel_new_windows_; }
  const gui::controls::web_document* CachedDocument() const { return document_; }

  // The page's document: E_FAIL until a document has completed, else S_OK with the cached one (taken
  // from the browser and cached when none is).
  long GetDocument(gui::controls::web_document** out);
  // The document's body; E_FAIL when there is none.
  long GetBody(gui::controls::web_element** out);
  // 1 when there is no body, or when its text is only white space and it holds no picture; else 0.
  int IsPageEmpty();
  // The keyboard focus of the page goes to its element with id "focus" (when it has one), or to its body.
  void FocusElement();
  void FocusBody();
  // The window focus goes to the innermost first child of the browser's window, the page's to its body.
  void SetFocus();

  // The control's and the document's events, as their sinks receive them.
  void OnBrowserEvent(gui::controls::browser_event_args& args);
  void OnDocumentEvent(gui::controls::browser_event_args& args);

  // Where the browser's version is read; null leaves it unreadable (counted as 5).
  static void SetVersionSource(registry* store);

  BEGIN_MSG_MAP(CWebBrowserTS)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void Disconnect();
  void OnDocumentComplete(const gui::controls::browser_event_args& args);
  unsigned MajorVersion();
  LRESULT Tell(UINT msg, WPARAM wParam, LPARAM lParam);
  // The href of the link the current page event came from (an anchor, or a picture inside one).
  const std::wstring* LinkOfEvent() const;

  gui::controls::browser_control* browser_ = nullptr;
  gui::controls::web_document* document_ = nullptr;
  BOOL loaded_ = FALSE;
  BOOL cancel_new_windows_ = TRUE;
  std::wstring url_;
  BOOL can_go_back_ = FALSE;
  BOOL can_go_forward_ = FALSE;
  unsigned major_version_ = 0;
};

}  // namespace pls
