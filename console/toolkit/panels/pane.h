#pragma once
// CPaneTS: the windowless container. It holds children like any container, draws the windowless ones into a
// back buffer of its own that its parent paints into the window, and hands its window children to the
// nearest ancestor's window: hiding the pane hides those windows without touching their own flags, so
// showing it again restores exactly the windows meant to be visible.
//
// CRadioGroupTS: a pane of texts, pictures and buttons whose radio buttons act as one group with one
// checked item (the tab stop and, when a group button had it, the focus follow the check).
//
// Both own their children. GUI thread only.
#include <string>

#include "console/toolkit/core/container_impl.h"

namespace pls {

class CPaneTS : public CContainerImplTS<CPaneTS, CObjectTS> {
 public:
  // The description is left to a later Create.
  explicit CPaneTS(IContainerTS* parent);
  // No creator: the containers' default one.
  CPaneTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator);
  ~CPaneTS() override = default;

  int GetCtrlId() override { return 0; }
  BOOL HasWindow() override { return FALSE; }
  BOOL PaintsItself() override { return FALSE; }
  void Show(BOOL show) override;
  void Draw(HDC dc, int dx, int dy) override { PaintRegion(dc, dx, dy, FALSE); }
};

// Makes a radio group's item through the default factory: texts, pictures and buttons only.
IObjectTS* CreateRadioGroupChild(IContainerTS* parent, const CParamBag& description);

class CRadioGroupTS : public CPaneTS {
 public:
  CRadioGroupTS(IContainerTS* parent, const CParamBag& description);
  ~CRadioGroupTS() override = default;

  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyState(const CParamBag& item, BOOL relayout) override;
  void CheckItem(const std::wstring& name, BOOL redraw) override;
  void Enable(BOOL enable) override;

  // The first checked radio button's name; empty when none is checked.
  std::wstring GetCheckedName();
};

}  // namespace pls
