#pragma once
// CAnimateTS: the animation control playing a clip from the skin (key 16, resolved by the image engine).
// The clip is opened at the first Show(TRUE), played at every Show(TRUE), stopped at every Show(FALSE) and
// closed with the window; the control passes mouse messages on to its parent and never reacts to the
// mouse itself. GUI thread only.
#include <string>

#include "console/toolkit/controls/control_wnd.h"

namespace pls {

namespace toolkit_keys {
inline constexpr int animate_clip = 16;
}  // namespace toolkit_keys

class CAnimateTS : public CControlWndTS<CAnimateTS, CAnimateCtrlT<>> {
 public:
  // Key 16 holds the clip's path, not a tooltip.
  static constexpr bool no_template_tooltip = true;
  CAnimateTS(IContainerTS* parent, const CParamBag& description);
  ~CAnimateTS() override = default;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  // Plays or stops without touching the element's stored visibility.
  void Show(BOOL show) override;

  BOOL IsOpened() const { return opened_; }
  const std::wstring& clip_path() const { return clip_path_; }

  BEGIN_MSG_MAP(CAnimateTS)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouse)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMouse)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouse)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  LRESULT OnMouse(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
    return ::SendMessageW(::GetParent(m_hWnd), msg, wParam, lParam);
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  BOOL opened_ = FALSE;
  std::wstring clip_path_;
};

}  // namespace pls
