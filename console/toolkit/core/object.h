#pragma once
// The base of every skinned element: the placement part plus what an element without a window of its own
// is: its parent, name, state bits, visible flag and dependency, read from the common description keys,
// and its part of the placement rule (the one-shot fit to its natural width and the depend rule).
// GUI thread only.
#include <string>

#include "console/shell/param_bag.h"
#include "console/toolkit/core/placement.h"

namespace pls {

class CObjectTS : public CPlacementTS, public virtual IObjectTS {
 public:
  explicit CObjectTS(IContainerTS* parent) : parent_(parent) {}
  CObjectTS(IContainerTS* parent, const CParamBag& description);
  ~CObjectTS() override = default;
  CObjectTS(const CObjectTS&) = delete;
  CObjectTS& operator=(const CObjectTS&) = delete;

  // The element's natural size for the size-pending step; the base has none.
  virtual BOOL GetAutoSize(int* cx, int* cy);

  void LoadCommonParams(const CParamBag& description);

  // IPlacementTS
  void Place(const RECT& parent_rect, BOOL force) override;

  // IObjectTS
  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  IContainerTS* GetParent() override { return parent_; }
  std::wstring GetName() override { return name_; }
  int GetCtrlId() override { return 0; }
  HWND GetHwnd() override { return nullptr; }
  DWORD GetState() override { return state_; }
  BOOL ModifyState(DWORD remove, DWORD add) override;
  void Show(BOOL show) override;
  BOOL IsVisible() override { return visible_; }
  BOOL GetShowFlag() override { return visible_; }
  void Enable(BOOL enable) override;
  BOOL IsEnabled() override;
  BOOL CopyParentBackground(HDC dc) override;
  void Draw(HDC, int, int) override {}
  BOOL HasWindow() override { return FALSE; }
  BOOL PaintsItself() override { return FALSE; }
  BOOL IsContainer() override { return FALSE; }
  void SetDependId(const std::wstring& name) override { depend_id_ = name; }
  std::wstring GetDependId() override { return depend_id_; }
  void SetDependAlign(int side) override { depend_align_ = side; }
  int GetDependAlign() override { return depend_align_; }
  void ApplyState(const CParamBag& item, BOOL relayout) override;

 protected:
  IContainerTS* parent_;
  std::wstring name_;
  DWORD state_ = 0;
  BOOL visible_ = FALSE;
  std::wstring depend_id_;
  int depend_align_ = 0;
};

}  // namespace pls
