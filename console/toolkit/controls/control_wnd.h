#pragma once
// CControlWndTS<X, C, T>: the element of one standard control. X is the concrete control, C the control's
// wrapper (it names the window class X superclasses), T the window traits. X's message map sees every
// message first, the control's own procedure the rest. The template owns the control's optional tooltip
// (description key 16) and gives every control the value interface through which settings pages set and
// read it as text.
//
// X's destructor runs first, then this one takes the tooltip and then the window away (DestroyElementWindow),
// so no message reaches a half-destroyed control. GUI thread only.
#include <memory>
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/framework/controls.h"
#include "console/toolkit/core/bag_values.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/object_wnd.h"
#include "console/toolkit/core/tooltip.h"

namespace pls {

// A control's value as text, with the access bits of the page: 0x1 or 0x2 mean the setting may not be
// changed here.
class IParamTS {
 public:
  virtual void SetValue(const std::wstring& value, DWORD access) = 0;
  virtual std::wstring GetValue() = 0;

 protected:
  virtual ~IParamTS() = default;
};

// The interface settings pages find controls by (a checked cast of the registry's element).
class ISettingsParamTS {
 public:
  virtual void SetValue(const std::wstring& value, DWORD access) = 0;
  virtual std::wstring GetValue() = 0;
  virtual void Unused(int) = 0;

 protected:
  virtual ~ISettingsParamTS() = default;
};

// Whether a control with these access bits may be changed: neither 0x1 nor 0x2 is set. Shared by every
// value control so that the rule is written once.
inline BOOL AccessAllowsChange(DWORD access) { return (access & 3) == 0 ? TRUE : FALSE; }

using CControlTraitsTS = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>;

template <class X, class C, class T = CControlTraitsTS>
class CControlWndTS : public CWindowImpl<X, CWindow, T>, public CObjectWndTS<X>, public IParamTS {
 public:
  static CWndClassInfo& GetWndClassInfo() {
    static CWndClassInfo wc{nullptr, C::GetWndClassName(), 0, nullptr};
    return wc;
  }

  CControlWndTS(IContainerTS* parent, const CParamBag& description) : CObjectWndTS<X>(parent, description) {
    CControlWndTS::Create(description, FALSE);
  }
  ~CControlWndTS() override {
    tooltip_.reset();
    this->DestroyElementWindow();
  }

  using CObjectWndTS<X>::GetParent;
  using CObjectWndTS<X>::GetHwnd;

  // IObjectTS
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) CObjectWndTS<X>::Create(description, TRUE);
    // A button's key 16 is its caption: its tooltips are its sides'.
    if constexpr (requires { X::no_template_tooltip; }) return;
    const CParamValue& value = ValueAt(description, toolkit_keys::control_tooltip);
    if (value.GetKey() == -1) return;
    CParamBag parsed;
    const CParamBag& tip = value.ReadBag(parsed);
    if (tip.GetCount() == 0) return;
    tooltip_ = std::make_unique<CToolTipTS>(this->parent_, tip);
    if (this->m_hWnd) tooltip_->CreateTooltipWindow(this->m_hWnd, TRUE);
  }
  void Place(const RECT& parent_rect, BOOL force) override {
    CObjectWndTS<X>::Place(parent_rect, force);
    if (tooltip_) tooltip_->Place(this->placed_, FALSE);
  }

  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param) {
    gui::register_common_controls();
    style |= WS_CHILD | WS_TABSTOP;
    if (this->state_ & state_border) ex_style |= WS_EX_CLIENTEDGE;
    const RECT r = rect ? *rect : RECT{0, 0, 0, 0};
    HWND h = CWindowImpl<X, CWindow, T>::Create(parent, r, title, style, ex_style, id, param);
    if (!h) return nullptr;
    ::EnableWindow(h, (this->state_ & state_disabled) == 0);
    if (tooltip_) tooltip_->CreateTooltipWindow(h, TRUE);
    return h;
  }

  // IParamTS: the access mask only; the control has no value of its own here.
  void SetValue(const std::wstring&, DWORD access) override { this->Enable(AccessAllowsChange(access)); }
  std::wstring GetValue() override { return L""; }

  CToolTipTS* GetControlTooltip() const { return tooltip_.get(); }

  BEGIN_MSG_MAP(CControlWndTS)
  MESSAGE_HANDLER(WM_DESTROY, OnControlDestroy)
  END_MSG_MAP()

 protected:
  LRESULT OnControlDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (tooltip_) tooltip_->DestroyTooltipWindow();
    handled = FALSE;
    return 0;
  }

  std::unique_ptr<CToolTipTS> tooltip_;
};

}  // namespace pls
