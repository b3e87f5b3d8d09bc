#pragma once
// CListBoxTS: the skinned list box over the standard one; it starts empty and the code that owns it fills
// it with the list box's own messages. CListBoxParamTS is the settings variant: its value is its entries
// as one text, separated by single spaces, so that a page can keep a list of names or addresses in one
// configuration value. Nothing of its own besides the template's tooltip. GUI thread only.
#include <string>
#include <vector>

#include "console/skin/description_format.h"
#include "console/toolkit/controls/control_wnd.h"

namespace pls {

inline constexpr int element_list_box = desc::code_listbox;

// List box state bits.
inline constexpr DWORD list_box_combo_style = 0x100;
inline constexpr DWORD list_box_sort = 0x200;

// A settings value split into list entries: at every white-space character, empty pieces dropped.
std::vector<std::wstring> SplitListValue(const std::wstring& value);
// The entries joined with single spaces.
std::wstring JoinListValue(const std::vector<std::wstring>& entries);

class CListBoxTS : public CControlWndTS<CListBoxTS, CListBoxT<>> {
 public:
  CListBoxTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {}
  ~CListBoxTS() override = default;

  HWND CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                        void* param);

  BEGIN_MSG_MAP(CListBoxTS)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()
};

class CListBoxParamTS : public CListBoxTS, public ISettingsParamTS {
 public:
  CListBoxParamTS(IContainerTS* parent, const CParamBag& description) : CListBoxTS(parent, description) {}
  ~CListBoxParamTS() override = default;

  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}
};

}  // namespace pls
