#pragma once
// CRangeTS: a number range (a port range) shown as two edits, the lower and the upper bound, and exchanged
// with the settings pages as one text "a-b". A windowless pane of its own children (made by the creator it
// is given, as its parent's are); the bounds live in its child edits named after it with "_min" and
// "_max", found by name when needed. The values are not checked here: the pages and the server do that.
// GUI thread only.
#include <string>
#include <utility>

#include "console/skin/description_format.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/core/container_impl.h"

namespace pls {

inline constexpr int element_range = desc::code_range;

class CEditTS;

// "a-b" split at the first dash; a text without one gives two empty bounds.
std::pair<std::wstring, std::wstring> SplitRangeValue(const std::wstring& value);

class CRangeTS : public CContainerImplTS<CRangeTS, CObjectTS>, public ISettingsParamTS {
 public:
  CRangeTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator);
  ~CRangeTS() override = default;

  int GetCtrlId() override { return 0; }
  BOOL HasWindow() override { return FALSE; }
  BOOL PaintsItself() override { return FALSE; }
  // As a pane: window children are hidden and shown by their windows only, so their own flags stay.
  void Show(BOOL show) override;
  void Draw(HDC dc, int dx, int dy) override { PaintRegion(dc, dx, dy, FALSE); }

  // ISettingsParamTS
  void SetValue(const std::wstring& value, DWORD access) override;
  std::wstring GetValue() override;
  void Unused(int) override {}

  CEditTS* LowerEdit();
  CEditTS* UpperEdit();
};

}  // namespace pls
