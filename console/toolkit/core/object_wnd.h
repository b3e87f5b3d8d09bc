#pragma once
// CObjectWndTS<X>: a skinned element backed by a window. X is the concrete class; it derives from this
// template and from a window base holding the handle (m_hWnd). The template maps visibility, enabling and
// position onto the window and keeps the control identifier; X creates the window.
//
// X's destructor must call DestroyElementWindow() once its own cleanup (what it does on WM_DESTROY) has
// run: the window is then taken from the object before it is destroyed, so no message reaches a partly
// destroyed element. GUI thread only.
#include "console/gui/framework/atl_window.h"
#include "console/gui/window/win_window.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/object.h"

namespace pls {

template <class X>
class CObjectWndTS : public CObjectTS {
 public:
  explicit CObjectWndTS(IContainerTS* parent) : CObjectTS(parent) {}
  CObjectWndTS(IContainerTS* parent, const CParamBag& description) : CObjectTS(parent, description) {
    ctrl_id_ = description.Get(toolkit_keys::control_id).GetInt();
  }

  // IPlacementTS
  void Place(const RECT& parent_rect, BOOL force) override {
    const RECT before = placed_;
    CObjectTS::Place(parent_rect, force);
    const RECT& r = placed_;
    const bool same =
        r.left == before.left && r.top == before.top && r.right == before.right && r.bottom == before.bottom;
    if (!force && same) return;
    UINT flags = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE;
    if (r.right - r.left == before.right - before.left && r.bottom - r.top == before.bottom - before.top)
      flags |= SWP_NOSIZE;
    ::SetWindowPos(Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  }
  RECT GetPlacedRect() override {
    RECT r{};
    HWND h = Handle();
    ::GetWindowRect(h, &r);
    HWND owner = ::GetParent(h);
    if (::IsWindow(owner)) {
      POINT a{r.left, r.top}, b{r.right, r.bottom};
      ::ScreenToClient(owner, &a);
      ::ScreenToClient(owner, &b);
      r = RECT{a.x, a.y, b.x, b.y};
    }
    if (parent_ && !parent_->HasWindow()) {
      const RECT host = parent_->GetHostRect();
      r.left -= host.left, r.right -= host.left, r.top -= host.top, r.bottom -= host.top;
    }
    return r;
  }

  // IObjectTS
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) CObjectTS::Create(description, TRUE);
    ctrl_id_ = description.Get(toolkit_keys::control_id).GetInt();
  }
  int GetCtrlId() override { return ctrl_id_; }
  HWND GetHwnd() override { return Handle(); }
  void Show(BOOL show) override {
    CObjectTS::Show(show);
    ::ShowWindow(Handle(), show ? SW_SHOW : SW_HIDE);
  }
  BOOL IsVisible() override { return ::IsWindow(Handle()) && ::IsWindowVisible(Handle()); }
  void Enable(BOOL enable) override {
    CObjectTS::Enable(enable);
    ::EnableWindow(Handle(), enable);
  }
  BOOL IsEnabled() override { return ::IsWindowEnabled(Handle()); }
  void Draw(HDC dc, int dx, int dy) override {
    if (!IsVisible()) return;
    const RECT& r = placed_;
    if (IsRectEmptyTS(r)) return;
    ::ExcludeClipRect(dc, dx + r.left, dy + r.top, dx + r.right, dy + r.bottom);
  }
  BOOL HasWindow() override { return TRUE; }
  BOOL PaintsItself() override { return TRUE; }
  void ApplyState(const CParamBag& item, BOOL relayout) override {
    CObjectTS::ApplyState(item, relayout);
    ::EnableWindow(Handle(), (state_ & state_disabled) == 0);
  }

 protected:
  HWND Handle() { return static_cast<X*>(this)->m_hWnd; }

  // Takes the window from the object, then destroys it; nothing when it is gone already.
  void DestroyElementWindow() {
    X* x = static_cast<X*>(this);
    HWND h = x->m_hWnd;
    if (!h) return;
    if (::IsWindow(h)) {
      if constexpr (requires { x->UnsubclassWindow(); }) {
        x->UnsubclassWindow();
      } else {
        gui::framework::detach_object(h);
      }
      ::DestroyWindow(h);
    }
    x->m_hWnd = nullptr;
  }

  int ctrl_id_ = 0;
};

}  // namespace pls
