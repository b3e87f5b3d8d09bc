#pragma once
// CRichEditTS: the skinned rich edit as a single-line, multi-line (0x100), password (0x200), numbers-only
// (0x400, which wins over 0x100) or read-only (0x2000) text field. It tells its parent window of focus
// changes (WM_RICH_FOCUS, with its name), of context-menu requests (WM_RICH_CONTEXT_MENU, with the screen
// point) and, with state bit 0x800, whether it holds text (WM_RICH_HAS_TEXT); every focus gain shows the
// end of the text. Key 17 is the text limit (0: the control's own). CRichParamTS is the settings variant,
// whose value is the text. The rich edit library is loaded once per process. GUI thread only.
#include <string>

#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"

namespace pls {

// As the edit's: sent with the control id and 1 (the field now holds text) or 0 (it is empty).
inline constexpr UINT WM_RICH_HAS_TEXT = WM_EDIT_HAS_TEXT;
// As the edit's: posted with 1 (focus gained) or 0 (lost) and a std::wstring* with the name, which the
// layer frees once the message was handled (or never arrives).
inline constexpr UINT WM_RICH_FOCUS = WM_EDIT_FOCUS;
// Posted: wParam the control id, lParam the point in screen coordinates.
inline constexpr UINT WM_RICH_CONTEXT_MENU = 1559;

inline constexpr DWORD rich_multi_line = 0x100;
inline constexpr DWORD rich_password = 0x200;
inline constexpr DWORD rich_numbers = 0x400;
inline constexpr DWORD rich_report_text = 0x800;
inline constexpr DWORD rich_read_only = 0x2000;

namespace toolkit_keys {
inline constexpr int rich_limit = 17;
}  // namespace toolkit_keys

class CRichEditTS : public CControlWndTS<CRichEditTS, CRichEditCtrlT<>> {
 public:
  CRichEditTS(IContainerTS* parent, const CParamBag& description);
  ~CRichEditTS() override = default;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  uint32_t text_limit() const { return limit_; }
  CRichEditCtrl Rich() const { return CRichEditCtrl(m_hWnd); }
  BOOL has_text() const { return has_text_; }
  // The process's rich edit library (null until one could be loaded).
  static HMODULE Library();

  BEGIN_MSG_MAP(CRichEditTS)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
  MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
  MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
  if (uMsg == OCM_COMMAND && HIWORD(wParam) == EN_UPDATE) {
    NotifyHasText(WindowText());
    lResult = 0;
    return TRUE;
  }
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  void NotifyHasText(const std::wstring& text);
  void ScrollToEnd();
  void PostFocus(BOOL gained);
  void PostContextMenu(POINT client);
  std::wstring WindowText() const;

  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnRButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled);

  uint32_t limit_ = 0;
  BOOL has_text_ = FALSE;
};

class CRichParamTS : public CRichEditTS, public ISettingsParamTS {
 public:
  CRichParamTS(IContainerTS* parent, const CParamBag& description);
  ~CRichParamTS() override = default;

  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}
};

}  // namespace pls
