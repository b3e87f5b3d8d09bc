#pragma once
// CButtonTS: the skinned push button, check box, radio button and group box, an owner-drawn standard
// button painted from the skin pictures of its two sides. It tracks pressed, hover, checked and focus
// itself, reports presses, releases, hovers and its drop-down menu to its parent window with the
// toolkit's messages, repeats its click while the mouse rests on it (state 0x20000), opens a drop-down
// skin menu (0x40000), and shows a picture of its picture list. Its container paints it (PaintsItself is
// FALSE). CButtonParamTS is the settings variant: a check box whose value is "on" or "off".
// Owns its sides, menu and picture list. GUI thread only.
#include <memory>
#include <string>
#include <vector>

#include "console/skin/image_ts.h"
#include "console/skin/menu/skin_popup_menu.h"
#include "console/toolkit/controls/button_sides.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/core/button_kind.h"

namespace pls {

// Messages a button sends or posts to its parent window.
inline constexpr UINT WM_BTN_LDOWN = 1525;        // posted: 0, control id
inline constexpr UINT WM_BTN_LUP = 1526;          // posted: 0, control id
inline constexpr UINT WM_BTN_RUP = 1527;          // posted: 0, control id
inline constexpr UINT WM_BTN_LDOWN_FIRST = 1528;  // sent: 0, control id
// Posted: wParam the button's window, lParam the button (IObjectTS*). A receiver uses the pointer only
// when its container's FindChildByHwnd(wParam) is that element: the button may be gone by then.
inline constexpr UINT WM_BTN_LINK_CURSOR = 1530;
inline constexpr UINT WM_BTN_HOVER = 1531;  // posted: the button's window, 1 hover begins / 0 ends
inline constexpr UINT WM_BTN_MENU = 1532;   // sent: the drop-down menu (CSkinPopupMenu*), then 0

// Button timers.
inline constexpr UINT_PTR button_hover_timer = 111;
inline constexpr UINT_PTR button_repeat_timer = 112;
inline constexpr UINT_PTR button_picture_timer = 113;
inline constexpr UINT button_hover_delay = 500;
inline constexpr UINT button_repeat_period = 200;

// Button state bits.
inline constexpr DWORD button_default = 0x100;
inline constexpr DWORD button_check = 0x200;
inline constexpr DWORD button_radio = 0x400;
inline constexpr DWORD button_groupbox = 0x800;
inline constexpr DWORD button_link = 0x1000;
inline constexpr DWORD button_tab = 0x2000;
inline constexpr DWORD button_no_focus = 0x4000;
inline constexpr DWORD button_text_focus = 0x8000;
inline constexpr DWORD button_no_face_dc = 0x10000;
inline constexpr DWORD button_repeat = 0x20000;
inline constexpr DWORD button_has_menu = 0x40000;
inline constexpr DWORD button_focus_over = 0x80000;

class CButtonTS : public CControlWndTS<CButtonTS, CButtonT<>>, public IButtonKindTS {
 public:
  static constexpr bool no_template_tooltip = true;

  CButtonTS(IContainerTS* parent, const CParamBag& description);
  ~CButtonTS() override;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);
  void Place(const RECT& parent_rect, BOOL force) override;
  void Draw(HDC dc, int dx, int dy) override;
  BOOL PaintsItself() override { return FALSE; }

  virtual BOOL IsPressed() { return pressed_; }
  virtual BOOL IsHover() { return hover_; }
  BOOL IsCheckOrRadio() override { return is_check_ || is_radio_; }

  void SetCheck(BOOL checked);
  BOOL GetCheck() const { return checked_; }
  int kind() const { return kind_; }
  CTextTS* GetCaption(BOOL checked);
  CToolTipTS* GetTooltip(BOOL checked);
  CPictureTS* GetStateImage(BOOL checked, int state, const std::wstring& name);
  CSkinPopupMenu* GetPopupMenu() const { return sub_menu_; }
  const std::vector<std::wstring>& pictures() const { return picture_list_; }
  BOOL focus_allowed() const { return focus_allowed_; }
  CBtnCheckState& side(BOOL check) { return check ? check_side_ : uncheck_side_; }

  // (0, 0, placed width, placed height).
  RECT LocalClientRect() const { return RECT{0, 0, placed_.right - placed_.left, placed_.bottom - placed_.top}; }

  // Paints the whole button into `target`, at its placed rectangle or at (0, 0).
  void DrawButton(HDC target, BOOL at_placed_rect);

 protected:
  // The bare flags, for subclasses that paint themselves or end a press on their own: no report, no repaint.
  void SetPressedFlag(BOOL pressed) { pressed_ = pressed; }
  void SetHoverFlag(BOOL hover) { hover_ = hover; }

 public:
  BEGIN_MSG_MAP(CButtonTS)
  MESSAGE_HANDLER(WM_UPDATEUISTATE, OnUpdateUiState)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_ENABLE, OnEnable)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  if (sub_menu_ && sub_menu_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  if (uMsg == WM_COMMAND && HIWORD(wParam) == 0 && lParam == 0) {
    lResult = ::SendMessageW(::GetParent(hWnd), WM_COMMAND, wParam, 0);
    return TRUE;
  }
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  void Release();
  void ReadButton(const CParamBag& description);
  void BuildMenu();
  void SetHover(BOOL hover);
  void Repaint(BOOL erase);
  void PlaceSides(const RECT& local);
  HWND ParentWindow() const { return ::GetParent(m_hWnd); }

  LRESULT OnUpdateUiState(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonDoubleClick(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnEnable(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnKillFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  void OnClicked();

  int kind_ = 0;
  bool is_check_ = false;
  bool is_radio_ = false;
  BOOL checked_ = FALSE;
  BOOL pressed_ = FALSE;
  BOOL hover_ = FALSE;
  BOOL focus_allowed_ = TRUE;
  HCURSOR link_cursor_ = nullptr;
  CBtnCheckState uncheck_side_{FALSE};
  CBtnCheckState check_side_{TRUE};
  CParamBag menu_description_{menu_bag_popup};
  std::unique_ptr<CSkinPopupMenu> menu_;
  CSkinPopupMenu* sub_menu_ = nullptr;
  std::vector<std::wstring> picture_list_;
  int picture_period_ = 0;
  size_t picture_index_ = 0;
  IImageTS* current_picture_ = nullptr;
  CPlacementTS picture_placement_;
};

class CButtonParamTS : public CButtonTS, public ISettingsParamTS {
 public:
  CButtonParamTS(IContainerTS* parent, const CParamBag& description);
  ~CButtonParamTS() override = default;

  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}
};

}  // namespace pls
