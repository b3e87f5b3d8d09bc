#include "console/toolkit/core/container_support.h"

#include <algorithm>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"
#include "console/toolkit/core/bag_values.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/dialog.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace keys = toolkit_keys;

void LoadLayoutStates(const CParamBag& list, LayoutStateTable& table) {
  // Every container made reads its states: the lists are read in place and the items are shared.
  const int n = static_cast<int>(list.GetCount());
  for (int i = 1; i <= n; ++i) {
    CParamBag parsed_entry;
    const CParamBag& entry = ValueAt(list, i).ReadBag(parsed_entry);
    auto state = std::make_shared<LayoutState>();
    state->name = ValueAt(entry, keys::state_name).GetWString();
    state->default_button = ValueAt(entry, keys::state_default_button).GetWString();
    CParamBag parsed_items;
    const CParamBag& items = ValueAt(entry, keys::state_items).ReadBag(parsed_items);
    const int m = static_cast<int>(items.GetCount());
    for (int j = 1; j <= m; ++j) {
      const CParamValue& item = ValueAt(items, j);
      CParamBag parsed_item;
      state->items.emplace(ValueAt(item.ReadBag(parsed_item), keys::name).GetWString(), item);
    }
    std::wstring name = state->name;
    table.emplace(std::move(name), std::move(state));
  }
}

void LoadLayoutStates(const CParamValue& list, LayoutStateTable& table) {
  if (list.GetKey() == -1) return;
  CParamBag parsed;
  const CParamBag& bag = list.ReadBag(parsed);
  if (bag.GetCount() > 0) LoadLayoutStates(bag, table);
}

BackBuffer::BackBuffer() {
  ScreenDC screen;
  dc_ = CreateCompatibleDC(screen);
}

BackBuffer::~BackBuffer() {
  Release();
  if (dc_) DeleteDC(dc_);
}

void BackBuffer::Free() {
  Release();
  if (dc_) DeleteDC(dc_);
  dc_ = nullptr;
  size_ = SIZE{0, 0};
}

void BackBuffer::Release() {
  if (!bitmap_) return;
  SelectObject(dc_, initial_);
  DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

void BackBuffer::Resize(int cx, int cy, BOOL force, bool painted_next) {
  if (!force && cx == size_.cx && cy == size_.cy && !deferred_) return;
  const SIZE before = size_;
  if (cx) size_.cx = cx;
  if (cy) size_.cy = cy;
  // The fill reaches every pixel only when it covers the whole bitmap at the DC's plain origins (the clip
  // goes with the old picture either way).
  POINT viewport{}, window{};
  const bool filled_next = painted_next && cx > 0 && cy > 0 && dc_ && GetViewportOrgEx(dc_, &viewport) &&
                           GetWindowOrgEx(dc_, &window) && viewport.x == 0 && viewport.y == 0 && window.x == 0 &&
                           window.y == 0;
  // Every relayout asks for a new bitmap, mostly of the size it already has: the one held is cleared to
  // what a new one holds instead of being remade.
  if (bitmap_ && !deferred_ && size_.cx == before.cx && size_.cy == before.cy && !LayoutHeld()) {
    // All of it, whatever clip or origins the last drawing left; the clip goes, as with a new bitmap.
    SelectClipRgn(dc_, nullptr);
    if (filled_next) return;
    POINT viewport{}, window{};
    SetViewportOrgEx(dc_, 0, 0, &viewport);
    SetWindowOrgEx(dc_, 0, 0, &window);
    PatBlt(dc_, 0, 0, size_.cx, size_.cy, BLACKNESS);
    SetViewportOrgEx(dc_, viewport.x, viewport.y, nullptr);
    SetWindowOrgEx(dc_, window.x, window.y, nullptr);
    return;
  }
  Release();
  deferred_ = false;
  if (!dc_ || size_.cx <= 0 || size_.cy <= 0 || size_.cx > surface_side_limit || size_.cy > surface_side_limit) return;
  // Sizes change many times while a window is built; only the last one is drawn.
  if (LayoutHeld()) {
    deferred_ = true;
    return;
  }
  ScreenDC screen;
  HBITMAP bitmap = filled_next ? CreateScratchBitmap(screen, size_.cx, size_.cy)
                               : CreateCompatibleBitmap(screen, size_.cx, size_.cy);
  if (!bitmap) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER),
                      size_.cx,
                      size_.cy,
                      1,
                      static_cast<WORD>(GetDeviceCaps(screen, BITSPIXEL)),
                      BI_RGB,
                      0,
                      0,
                      0,
                      0,
                      0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  if (!bitmap) return;
  HGDIOBJ replaced = SelectObject(dc_, bitmap);
  initial_ = static_cast<HBITMAP>(replaced);
  bitmap_ = bitmap;
}

void BackBuffer::Realise(SIZE painted_next) {
  if (deferred_) Resize(size_.cx, size_.cy, TRUE, painted_next.cx >= size_.cx && painted_next.cy >= size_.cy);
}

namespace {

struct held_layouts {
  int depth = 0;
  std::vector<IContainerTS*> noted;  // in the order noted
};
thread_local held_layouts holds;

}  // namespace

LayoutHold::LayoutHold() { ++holds.depth; }

LayoutHold::~LayoutHold() {
  if (--holds.depth > 0) return;
  // Shallowest first, so a parent's background is drawn before a child copies it and a parent's pass
  // lays out the noted children it places. Hidden ones wait until they are shown.
  for (;;) {
    auto first = holds.noted.end();
    int least = 0;
    for (auto it = holds.noted.begin(); it != holds.noted.end(); ++it) {
      if (!ShownUpTheChain(*it)) continue;
      const int depth = NestingDepth(*it);
      if (first == holds.noted.end() || depth < least) least = depth, first = it;
    }
    if (first == holds.noted.end()) break;
    IContainerTS* container = *first;
    holds.noted.erase(first);
    container->Relayout();
  }
}

bool RelayoutOwed(IContainerTS* container) { return holds.depth <= 0 && RelayoutHeld(container); }

bool ShownUpTheChain(IObjectTS* element) {
  if (!element->GetShowFlag()) return false;
  for (IContainerTS* p = element->GetParent(); p; p = p->GetParent())
    if (!p->GetShowFlag()) return false;
  return true;
}

bool LayoutHeld() { return holds.depth > 0; }

bool HoldRelayout(IContainerTS* container) {
  if (holds.depth <= 0) return false;
  if (std::find(holds.noted.begin(), holds.noted.end(), container) == holds.noted.end())
    holds.noted.push_back(container);
  return true;
}

void RelayoutRuns(IContainerTS* container) {
  if (holds.noted.empty()) return;
  auto it = std::find(holds.noted.begin(), holds.noted.end(), container);
  if (it != holds.noted.end()) holds.noted.erase(it);
}

bool RelayoutHeld(IContainerTS* container) {
  return std::find(holds.noted.begin(), holds.noted.end(), container) != holds.noted.end();
}

namespace {

// Whether the copy of the parent's picture (CopyParentBackground: the element's placed size from its
// placed origin in the parent's back buffer) writes every pixel of `area`. Then the black under it would
// never show, and clearing a whole back buffer first is a fill as large as the copy at every relayout.
bool ParentPictureCovers(IObjectTS& element, HDC dc, const RECT& area) {
  IContainerTS* parent = element.GetParent();
  HDC from = parent ? parent->GetMemDC() : nullptr;
  if (!from || from == dc) return false;
  BITMAP bm{};
  HGDIOBJ bitmap = ::GetCurrentObject(from, OBJ_BITMAP);
  if (!bitmap || ::GetObjectW(bitmap, sizeof bm, &bm) < static_cast<int>(sizeof bm)) return false;
  // Back buffers are drawn without moved origins; any other source is not judged here.
  POINT origin{};
  if (!::GetViewportOrgEx(from, &origin) || origin.x != 0 || origin.y != 0) return false;
  const RECT r = element.GetPlacedRect();
  return area.left >= 0 && area.top >= 0 && area.right <= r.right - r.left && area.bottom <= r.bottom - r.top &&
         r.left + area.left >= 0 && r.top + area.top >= 0 && r.left + area.right <= bm.bmWidth &&
         r.top + area.bottom <= bm.bmHeight;
}

}  // namespace

void PaintContainerBackground(IObjectTS& container, HDC dc, const RECT& area) {
  if (container.GetState() & state_transparent) {
    if (!ParentPictureCovers(container, dc, area))
      ::PatBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, BLACKNESS);
    container.CopyParentBackground(dc);
  } else {
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  }
}

namespace {
thread_local std::vector<IObjectTS*> visiting;
}

DependVisit::DependVisit(IObjectTS* element)
    : element_(element), cycle_(std::find(visiting.begin(), visiting.end(), element) != visiting.end()) {
  if (!cycle_) visiting.push_back(element);
}

DependVisit::~DependVisit() {
  if (cycle_) return;
  auto it = std::find(visiting.begin(), visiting.end(), element_);
  if (it != visiting.end()) visiting.erase(it);
}

int NestingDepth(IObjectTS* container) {
  int depth = 0;
  for (IContainerTS* p = container ? container->GetParent() : nullptr; p; p = p->GetParent()) ++depth;
  return depth;
}

void WithdrawRegistration(IContainerTS* container, IObjectTS* element) {
  IContainerTS* top = container;
  while (IContainerTS* up = top->GetParent()) top = up;
  const std::wstring name = element->GetName();
  // A lookup that makes no owed children: a deleted element is one that was made.
  auto* deferred = dynamic_cast<IDeferredChildrenTS*>(top);
  if ((deferred ? deferred->FindMadeChild(name) : top->FindChild(name)) != element) return;
  if (IContainerTS* parent = container->GetParent())
    parent->UnregisterObject(name);
  else
    container->UnregisterObject(name);
}

void ShowWindowlessContents(const std::vector<IObjectTS*>& children, BOOL show) {
  for (IObjectTS* child : children) {
    if (child->HasWindow()) {
      if (!show)
        ::ShowWindow(child->GetHwnd(), SW_HIDE);
      else if (child->GetShowFlag())
        ::ShowWindow(child->GetHwnd(), SW_SHOW);
    } else if (child->IsContainer()) {
      if (!show)
        child->Show(FALSE);
      else if (child->GetShowFlag())
        child->Show(TRUE);
    }
  }
}

}  // namespace pls
