#pragma once
// The interfaces every element of a skinned window is reached through: its placement, its identity, state
// and drawing, and the child management of elements that hold others. The operations stand in a fixed
// order; the bases are virtual so that a concrete element has one placement and one object part whatever
// interface pointer it is reached by. GUI thread only.
#include <cstddef>
#include <string>
#include <vector>

#include "console/gui/base/win_types.h"
#include "console/gui/draw/win_draw.h"

class CMessageLoop;

namespace pls {

class CParamBag;
class IPLSEngine;
class IObjectTS;
class IContainerTS;

// Makes the element a child description names, or null for a type it does not make.
using ChildCreator = IObjectTS* (*)(IContainerTS* parent, const CParamBag& description);

class IPlacementTS {
 public:
  virtual void SetAlign(DWORD align) = 0;
  virtual DWORD GetAlign() = 0;
  virtual void SetOffsets(const RECT& offsets) = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual RECT GetOffsets() = 0;
  virtual void Place(const RECT& parent_rect, BOOL force) = 0;
  virtual RECT GetPlacedRect() = 0;
  virtual int GetPlacedHeight() = 0;
  virtual BOOL IsSizePending() = 0;

 protected:
  virtual ~IPlacementTS() = default;
};

class IObjectTS : public virtual IPlacementTS {
 public:
  virtual void Create(const CParamBag& description, BOOL init_base) = 0;
  virtual void ApplyDescription(const CParamBag& description) = 0;
  virtual IContainerTS* GetParent() = 0;
  virtual std::wstring GetName() = 0;
  virtual int GetCtrlId() = 0;
  virtual HWND GetHwnd() = 0;
  virtual DWORD GetState() = 0;
  virtual BOOL ModifyState(DWORD remove, DWORD add) = 0;
  virtual void Show(BOOL show) = 0;
  virtual BOOL IsVisible() = 0;
  virtual BOOL GetShowFlag() = 0;
  virtual void Enable(BOOL enable) = 0;
  virtual BOOL IsEnabled() = 0;
  virtual BOOL CopyParentBackground(HDC dc) = 0;
  virtual void Draw(HDC dc, int dx, int dy) = 0;
  virtual BOOL HasWindow() = 0;
  virtual BOOL PaintsItself() = 0;
  virtual BOOL IsContainer() = 0;
  virtual void SetDependId(const std::wstring& name) = 0;
  virtual std::wstring GetDependId() = 0;
  virtual void SetDependAlign(int side) = 0;
  virtual int GetDependAlign() = 0;
  virtual void ApplyState(const CParamBag& item, BOOL relayout) = 0;

  // Owners delete elements through this interface.
  virtual ~IObjectTS() = default;
};

class IContainerTS : public virtual IObjectTS {
 public:
  virtual void AddChild(IObjectTS* child) = 0;
  virtual void RemoveChild(const std::wstring& name, BOOL delete_it) = 0;
  virtual void RegisterObject(IObjectTS* element) = 0;
  virtual void UnregisterObject(const std::wstring& name) = 0;
  virtual CMessageLoop* GetMessageLoop() = 0;
  virtual RECT GetHostRect() = 0;
  virtual int GetChildCount() = 0;
  virtual IObjectTS* GetChildAt(int index) = 0;
  virtual IObjectTS* FindChild(const std::wstring& name) = 0;
  virtual IObjectTS* FindChildByHwnd(HWND hwnd) = 0;
  virtual IObjectTS* FindChildById(int id) = 0;
  virtual RECT GetDependRect(const std::wstring& name, int side) = 0;
  virtual void PaintRegion(HDC dc, int dx, int dy, BOOL exclude_windows) = 0;
  virtual void ExcludeChildWindows(HDC dc, int dx, int dy) = 0;
  virtual HDC GetMemDC() = 0;
  virtual void ResizeBackBuffer(int cx, int cy, BOOL force) = 0;
  virtual void Relayout() = 0;
  virtual ChildCreator GetCreator() = 0;
  virtual std::wstring GetLayoutState() = 0;
  virtual void SetLayoutState(const std::wstring& name, BOOL relayout, BOOL redraw) = 0;
  virtual void CheckItem(const std::wstring& name, BOOL redraw) = 0;
  virtual HWND UpdateZOrder(HWND after) = 0;
  virtual IPLSEngine* GetRootContext() = 0;
};

// Designates one child of a container and steps through them in insertion order.
class ChildIterator {
 public:
  IObjectTS* operator*() const { return list_ && index_ < list_->size() ? (*list_)[index_] : nullptr; }
  ChildIterator& operator++() {
    ++index_;
    return *this;
  }
  bool past_end() const { return !list_ || index_ >= list_->size(); }
  void reset(const std::vector<IObjectTS*>* list) {
    list_ = list;
    index_ = 0;
  }

 private:
  const std::vector<IObjectTS*>* list_ = nullptr;
  size_t index_ = 0;
};

class IContainer2TS : public IContainerTS {
 public:
  virtual void Begin(ChildIterator& it) = 0;
  virtual BOOL IsEnd(const ChildIterator& it) = 0;
  // Draws the windowless children over `area` (the window's client coordinates) again where they stand,
  // without placing anything, and invalidates that part of the window: for a change that keeps every size
  // and visibility. False when the container has no window or no back buffer.
  virtual BOOL RepaintArea(const RECT& area) = 0;
};

// The factory containers use when they were given no creator of their own. The program registers the
// default element factory at start-up, tests their own; null until then (containers then make no children).
void SetDefaultChildCreator(ChildCreator creator);
ChildCreator GetDefaultChildCreator();

// The image engine an element reaches through its parent's root context; null when there is none.
class IImageEngine;
IImageEngine* ImageEngineOf(IObjectTS* element);

}  // namespace pls
