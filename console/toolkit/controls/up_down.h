#pragma once
// CUpDownTS: the spin control with its range and first position from its description (made only from
// descriptions built in code). It takes the window made just before it as its buddy and writes its
// position there as text. Every message goes straight to the system control. GUI thread only.
#include "console/skin/description_format.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

inline constexpr int element_up_down = desc::code_up_down;
namespace toolkit_keys {
inline constexpr int up_down_lower = 16;
inline constexpr int up_down_upper = 17;
inline constexpr int up_down_position = 18;
}  // namespace toolkit_keys

class CUpDownTS : public CControlWndTS<CUpDownTS, CUpDownCtrlT<>> {
 public:
  CUpDownTS(IContainerTS* parent, const CParamBag& description);
  ~CUpDownTS() override = default;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;
  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int position() const { return position_; }

  // Only the base's cleanup (its tooltip goes with the window); everything else is the system control's.
  BEGIN_MSG_MAP(CUpDownTS)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()

 private:
  int lower_ = 0;
  int upper_ = 0;
  int position_ = 0;
};

}  // namespace pls
