#pragma once
// CColourPickerTS: a colour-choosing button. An owner-drawn button showing the current colour (as a push
// button, or like a combo box with a swatch and the colour's name or channel values) that opens the
// colour popup when pressed, with Down or F4. It tells its parent window with the composite combo box's
// messages: 1636 opened, 1637 and 1638 closed, 1635 colour changed (and previews), each with a COLORREF.
// Owns its colour dialog; a filter of its container's loop while it lives. GUI thread only.
#include <memory>
#include <string>

#include "console/gui/framework/message_loop.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/selectors/colour_popup.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

class CColourPickerTS : public CControlWndTS<CColourPickerTS, CButtonT<>>, public CMessageFilter {
 public:
  CColourPickerTS(IContainerTS* parent, const CParamBag& description);
  ~CColourPickerTS() override;

  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);
  BOOL PreTranslateMessage(MSG* msg) override;

  virtual COLORREF GetColour(BOOL resolve_default);
  virtual COLORREF GetColourValue() { return colour_; }
  virtual void SetColour(COLORREF colour);
  virtual COLORREF GetDefaultColour() { return default_colour_; }
  virtual void SetDefaultColour(COLORREF colour) { default_colour_ = colour; }
  virtual void SetCustomText(const wchar_t* text) { custom_text_ = text ? text : L""; }
  virtual void SetDefaultText(const wchar_t* text);
  virtual void SetExtraText(const wchar_t* text) { extra_text_ = text ? text : L""; }
  virtual void SetTrackSelection(BOOL on) { track_selection_ = on; }
  virtual BOOL GetTrackSelection() { return track_selection_; }
  virtual void SetComboStyle(BOOL on);
  virtual BOOL GetComboStyle() { return combo_style_; }
  virtual void SetChannelLetters(const wchar_t* letters);
  virtual void SetShowName(BOOL on);
  virtual BOOL GetShowName() { return show_name_; }
  virtual void OnHoverChanged(BOOL) {}

  void OpenPopup();
  // What the combo style shows for the current colour.
  std::wstring DisplayText() const;
  BOOL popup_open() const { return popup_open_; }
  // The open popup, or null.
  CColourPopupTS* popup() const { return popup_window_ && ::IsWindow(popup_window_) ? popup_ : nullptr; }
  ColourDialog* colour_dialog() const { return dialog_.get(); }

  BEGIN_MSG_MAP(CColourPickerTS)
  MESSAGE_HANDLER(WM_SELECTOR_ACCEPT, OnAccept)
  MESSAGE_HANDLER(WM_SELECTOR_CANCEL, OnCancel)
  MESSAGE_HANDLER(WM_SELECTOR_CHANGED, OnPreview)
  MESSAGE_HANDLER(WM_SELECTOR_END_DIALOG, OnEndDialog)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  void Notify(UINT message, WPARAM wParam);
  void Withdraw();
  void DrawPicker(const DRAWITEMSTRUCT& item);

  LRESULT OnAccept(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnCancel(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnPreview(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnEndDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  COLORREF colour_;
  COLORREF default_colour_;
  std::wstring default_text_ = L"Automatic";
  std::wstring custom_text_ = L"More Colors...";
  BOOL popup_open_ = FALSE;
  BOOL track_selection_ = FALSE;
  BOOL hover_ = FALSE;
  BOOL flat_ = FALSE;
  BOOL combo_style_ = FALSE;
  BOOL show_name_ = FALSE;
  std::wstring channel_letters_ = L"RGB";
  std::wstring extra_text_;
  // Shared with an open popup, which holds it while the dialog runs.
  std::shared_ptr<ColourDialog> dialog_;
  // The popup frees itself with its window: it is reached only while that window exists.
  CColourPopupTS* popup_ = nullptr;
  HWND popup_window_ = nullptr;
  CMessageLoop* filter_loop_ = nullptr;
};

}  // namespace pls
