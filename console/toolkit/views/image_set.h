#pragma once
// CImageSetTS: a window that shows one picture of a list at a time over its parent's background and
// steps to the next one on timer 1, wrapping around; frames advance only while the window is visible.
// Keys: 16 the frames (each an img description whose key 16 is the picture path), 17 the period in ms
// (0 or less: no timer). The current picture belongs to the image engine. GUI thread only.
#include <string>
#include <vector>

#include "console/skin/image_ts.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

namespace toolkit_keys {
inline constexpr int image_set_frames = 16;
inline constexpr int image_set_period = 17;
}  // namespace toolkit_keys

inline constexpr UINT_PTR image_set_timer = 1;

class CImageSetTS : public CControlWndTS<CImageSetTS, CWindow> {
 public:
  // Key 16 holds the frames, not a tooltip.
  static constexpr bool no_template_tooltip = true;
  static CWndClassInfo& GetWndClassInfo() {
    static CWndClassInfo wc{L"CImageSetTS", nullptr, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                            reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};
    return wc;
  }

  CImageSetTS(IContainerTS* parent, const CParamBag& description);
  ~CImageSetTS() override = default;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  void SetIndex(unsigned index);
  unsigned GetIndex() const { return index_; }
  int period() const { return period_; }
  const std::vector<std::wstring>& pictures() const { return pictures_; }

  BEGIN_MSG_MAP(CImageSetTS)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  std::vector<std::wstring> pictures_;
  int period_ = 0;
  unsigned index_ = 0;
  IImageTS* picture_ = nullptr;
  bool timer_set_ = false;
};

}  // namespace pls
