/*
 * Fills an element's fields from description values and turns its align bits, offsets and
 * dependency into a placed rectangle. Create takes the visible flag from the state bits, while a
 * later ApplyDescription rereads the same keys and restores the flag it found. Place cuts a copy
 * of the offered rectangle and hands it to CPlacementTS::Place, which stores the result.
 * ApplyState merges an item's state bits into the current ones instead of replacing them.
 */
#include "console/toolkit/core/object.h"

#include "console/toolkit/core/bag_values.h"
#include "console/toolkit/core/description_keys.h"

namespace pls {

namespace keys = toolkit_keys;

CObjectTS::CObjectTS(IContainerTS* parent, const CParamBag& description) : parent_(parent) {
  CObjectTS::Create(description, TRUE);
}

BOOL CObjectTS::GetAutoSize(int*, int*) { return FALSE; }

void CObjectTS::LoadCommonParams(const CParamBag& d) {
  name_ = ValueAt(d, keys::name).GetWString();
  align_ = ValueAt(d, keys::align).GetUInt();
  const rect32 o = ValueAt(d, keys::offsets).GetRect();
  offsets_ = RECT{o.left, o.top, o.right, o.bottom};
  state_ = ValueAt(d, keys::state).GetUInt();
  depend_id_ = ValueAt(d, keys::depend_id).GetWString();
  depend_align_ = ValueAt(d, keys::depend_align).GetInt();
}

void CObjectTS::Place(const RECT& parent_rect, BOOL force) {
  if (IsRectEmptyTS(parent_rect)) {
    // Nothing to fit into: the size request waits for a real placement.
    placed_ = RECT{};
    return;
  }
  // The fit must run before the placement, since SetWidth changes the offsets that the placement
  // reads. With hresize the width comes from the parent, so no size is asked for.
  if ((align_ & align_autoresize) && !(align_ & align_hresize)) {
    int cx = -1, cy = -1;
    if (GetAutoSize(&cx, &cy) && cx > 0 && cy >= 0) SetWidth(cx);
  }
  RECT p = parent_rect;
  if (parent_ && !depend_id_.empty() && depend_align_ != 0) {
    const RECT d = parent_->GetDependRect(depend_id_, depend_align_);
    if (!IsRectEmptyTS(d)) {
      // A side that is no single depend value, such as 3, leaves the rectangle uncut.
      switch (depend_align_) {
        case depend_left: p.left = d.right; break;
        case depend_top: p.top = d.bottom; break;
        case depend_right: p.right = d.left; break;
        case depend_bottom: p.bottom = d.top; break;
        default: break;
      }
    }
  }
  CPlacementTS::Place(p, force);
  // Cleared even if no width was applied, so the fit is tried once per request.
  align_ &= ~align_autoresize;
}

void CObjectTS::Create(const CParamBag& description, BOOL) {
  LoadCommonParams(description);
  visible_ = (state_ & state_visible) ? state_visible : 0;
}

void CObjectTS::ApplyDescription(const CParamBag& description) {
  const BOOL was_visible = IsVisible();
  LoadCommonParams(description);
  visible_ = was_visible;
}

BOOL CObjectTS::ModifyState(DWORD remove, DWORD add) {
  // A bit in both masks ends up set, as removal goes first: 0x10F without 0xFF, plus 0x1, is
  // 0x101.
  const DWORD now = add | (state_ & ~remove);
  if (now == state_) return FALSE;
  state_ = now;
  return TRUE;
}

void CObjectTS::Show(BOOL show) {
  visible_ = show;
  if (show)
    state_ |= state_visible;
  else
    state_ &= ~state_visible;
}

void CObjectTS::Enable(BOOL enable) {
  if (enable)
    ModifyState(state_disabled, 0);
  else
    ModifyState(0, state_disabled);
}

BOOL CObjectTS::IsEnabled() { return (GetState() & state_disabled) == 0; }

BOOL CObjectTS::CopyParentBackground(HDC dc) {
  if (!parent_) return FALSE;
  // In the parent's back-buffer coordinates: a window element inside a windowless container is placed in
  // the window's, offset by the container's host origin.
  const RECT r = GetPlacedRect();
  return BitBlt(dc, 0, 0, r.right - r.left, r.bottom - r.top, parent_->GetMemDC(), r.left, r.top, SRCCOPY);
}

void CObjectTS::ApplyState(const CParamBag& item, BOOL) {
  const DWORD item_state = item.Get(keys::state).GetUInt();
  state_ |= item_state;
  if (item.Get(keys::item_nomove).GetUInt() == 0) {
    align_ = item.Get(keys::align).GetUInt();
    const rect32 o = item.Get(keys::offsets).GetRect();
    offsets_ = RECT{o.left, o.top, o.right, o.bottom};
    const std::wstring depend = item.Get(keys::depend_id).GetWString();
    // An item without a dependency keeps the old one, though its missing align and offsets become
    // 0.
    if (!depend.empty()) {
      depend_id_ = depend;
      depend_align_ = item.Get(keys::depend_align).GetInt();
    }
  }
  // Virtual, so a window element shows or hides its window here too. The masked bit is passed on,
  // so visible_ may be nonzero without being equal to TRUE.
  Show(item_state & state_visible);
  if (item_state & state_disabled)
    state_ |= state_disabled;
  else
    state_ &= ~state_disabled;
}

}  // namespace pls
