#pragma once
// The parts of the element container that do not depend on its element class: layout states as a
// description lists them, the back buffer, the guard that breaks dependency cycles, and the limits that
// keep untrusted skins from nesting without end. GUI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/param_bag.h"
#include "console/toolkit/core/interfaces.h"

namespace pls {

// Containers nested deeper than this make no children.
inline constexpr int container_nesting_limit = 64;

struct LayoutState {
  std::wstring name;
  std::wstring default_button;
  // Items by element name (the first item of a name wins), as the description holds them: a nested bag is
  // shared, not copied, and is read in place when the state is applied (CParamValue::ReadBag).
  std::map<std::wstring, CParamValue> items;
};

// States by name. Each state is shared and never changed once read, so applying one may hold it while
// the table is replaced, and a copy of the table costs no copy of the items.
using LayoutStateTable = std::map<std::wstring, std::shared_ptr<const LayoutState>>;

// How a windowless container shows or hides what it holds: window children by ShowWindow alone (so their
// own flags survive a hide and show), windowless containers by their own Show when their flag allows.
void ShowWindowlessContents(const std::vector<IObjectTS*>& children, BOOL show);

// Adds the states of a layout-state list to the table; the first state of a name wins.
void LoadLayoutStates(const CParamBag& list, LayoutStateTable& table);
// The same from the value holding the list (a missing value or one that is no list adds nothing).
void LoadLayoutStates(const CParamValue& list, LayoutStateTable& table);

// The memory DC of a container and the bitmap it holds, sized to the host rectangle.
class BackBuffer {
 public:
  BackBuffer();
  ~BackBuffer();
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

  HDC dc() const { return dc_; }
  SIZE size() const { return size_; }
  bool has_bitmap() const { return bitmap_ != nullptr; }
  // A blank bitmap of (cx, cy); 0 keeps that side's old value. One of the size held already is reused. Sides over the
  // surface limit leave the buffer without a bitmap (blank), as a failed allocation does. While a layout hold is open
  // the bitmap is not made: the size is noted and Realise makes it. `painted_next`: the caller fills all of (cx, cy)
  // at once (a relayout's background), so the pixels are left as they are where that fill is sure to reach them all.
  void Resize(int cx, int cy, BOOL force, bool painted_next = false);
  // Makes the bitmap a resize under a hold left for later; nothing when there is none to make. `painted_next`:
  // the caller fills that much of the buffer at once next, so a bitmap it wholly covers is not cleared first.
  void Realise(SIZE painted_next = SIZE{0, 0});
  bool deferred() const { return deferred_; }
  // Frees the bitmap and the DC now, on the GUI thread, for an owner deleted on another thread later;
  // the buffer stays empty after it.
  void Free();

 private:
  void Release();

  HDC dc_ = nullptr;
  HBITMAP initial_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  SIZE size_{0, 0};
  bool deferred_ = false;
};

// Holds the drawing of layout passes on this thread while a window is being built and not yet shown: a
// container relaid out under the hold places its children but draws nothing and makes no bitmaps, and is
// noted instead. When the last hold ends, every noted container that is shown is laid out once with its
// final size, parents first (a parent's pass lays out the noted children it places). A hidden one (a page
// not on view) stays noted until it is shown: its parent's pass places it then, or it is laid out before
// it is painted. Holds nest.
class LayoutHold {
 public:
  LayoutHold();
  ~LayoutHold();
  LayoutHold(const LayoutHold&) = delete;
  LayoutHold& operator=(const LayoutHold&) = delete;
};

// True (and the container noted) while a hold is open.
bool HoldRelayout(IContainerTS* container);
// The container's full pass runs now, or it goes away: it is no longer noted.
void RelayoutRuns(IContainerTS* container);
// Noted and not laid out since: a placement must lay it out even when its rectangle did not change.
bool RelayoutHeld(IContainerTS* container);
// Noted, no hold open and still to be laid out before it is shown or painted.
bool RelayoutOwed(IContainerTS* container);
// A container's picture before its children: the face colour, or for a transparent one the parent's picture
// where it covers the area and black elsewhere.
void PaintContainerBackground(IObjectTS& container, HDC dc, const RECT& area);

// The element and every container above it have their show flags set.
bool ShownUpTheChain(IObjectTS* element);
bool LayoutHeld();

// Marks an element while the rectangle it is placed against is being worked out; a second visit of a
// marked element is a dependency cycle.
class DependVisit {
 public:
  explicit DependVisit(IObjectTS* element);
  ~DependVisit();
  DependVisit(const DependVisit&) = delete;
  DependVisit& operator=(const DependVisit&) = delete;
  bool cycle() const { return cycle_; }

 private:
  IObjectTS* element_;
  bool cycle_;
};

// How many containers stand above this one.
int NestingDepth(IObjectTS* container);

// Withdraws the element's name from the registry of the top-level container above `container` (handed up
// the chain as UnregisterObject is) only when the registry's entry of that name is this element, so a name
// registered again for another element keeps its entry. The element must be out of the child list.
void WithdrawRegistration(IContainerTS* container, IObjectTS* element);

}  // namespace pls
