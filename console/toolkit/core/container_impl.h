#pragma once
// CContainerImplTS<X, Base>: an element that holds other elements. Base is CObjectTS for a windowless
// container or CObjectWndTS<X> for one with a window. It owns its children (one list, four views), makes
// them from its description through a creator or the default one, re-applies a changed description by
// name, lays them out and paints the windowless ones into a back buffer its window is painted from, and
// switches between named layout states. New descendants are announced up the parent chain.
// GUI thread only.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/gui/draw/window_dc.h"
#include "console/gui/framework/message_loop.h"
#include "console/gui/window/win_window.h"
#include "console/toolkit/core/bag_values.h"
#include "console/toolkit/core/child_list.h"
#include "console/toolkit/core/container_support.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/core/object.h"

namespace pls {

template <class X, class Base>
class CContainerImplTS : public IContainer2TS, public Base, public CMessageFilter, public CIdleHandler {
 public:
  explicit CContainerImplTS(IContainerTS* parent) : Base(parent) {
    if (parent) loop_ = parent->GetMessageLoop();
  }
  ~CContainerImplTS() override {
    IContainerTS* parent = this->parent_;
    // A copy: a child's own destructor may reach back into this list.
    const std::vector<IObjectTS*> children = children_.sequence();
    RelayoutRuns(this);
    children_.clear();
    added_.clear();
    for (IObjectTS* child : children) {
      if (parent) WithdrawRegistration(this, child);
      delete child;
    }
  }

  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  BOOL OnIdle() override { return FALSE; }

  // IContainerTS
  void AddChild(IObjectTS* child) override {
    if (children_.insert(child)) added_.push_back(child);
  }
  void RemoveChild(const std::wstring& name, BOOL delete_it) override {
    IObjectTS* child = children_.find(name);
    if (!child) return;
    children_.erase(child);
    ForgetAdded(child);
    if (!delete_it) return;
    // A deleted child must not stay named in the registry; an entry that names another element stays.
    WithdrawRegistration(this, child);
    delete child;
  }
  void RegisterObject(IObjectTS* element) override {
    if (this->parent_) this->parent_->RegisterObject(element);
  }
  void UnregisterObject(const std::wstring& name) override {
    if (this->parent_) this->parent_->UnregisterObject(name);
  }
  CMessageLoop* GetMessageLoop() override { return loop_; }
  RECT GetHostRect() override {
    if (this->HasWindow()) return this->GetPlacedRect();
    RECT origin = this->parent_ ? this->parent_->GetHostRect() : RECT{};
    RECT r = this->placed_;
    r.left += origin.left, r.right += origin.left, r.top += origin.top, r.bottom += origin.top;
    return r;
  }
  int GetChildCount() override { return children_.count(); }
  IObjectTS* GetChildAt(int index) override { return children_.at(index); }
  IObjectTS* FindChild(const std::wstring& name) override { return children_.find(name); }
  IObjectTS* FindChildByHwnd(HWND hwnd) override { return children_.find_by_hwnd(hwnd); }
  IObjectTS* FindChildById(int id) override { return children_.find_by_id(id); }
  RECT GetDependRect(const std::wstring& name, int side) override {
    if (name.empty()) return this->GetPlacedRect();
    IObjectTS* sibling = FindChild(name);
    if (!sibling) return RECT{};
    // Skins come from user folders: a dependency that leads back to an element being placed is a cycle,
    // answered with an empty rectangle.
    DependVisit visit(sibling);
    if (visit.cycle()) return RECT{};
    if (sibling->GetShowFlag()) {
      // Without a window of its own, the container places its windowless children in back-buffer
      // coordinates and its window children in the window's (offset by the host origin). The sibling is
      // placed in its own space and the rectangle handed over in the space of the child that asks, so a
      // chain of elements lies side by side wherever the container sits.
      IObjectTS* asking = placing_;
      {
        PlacingChild placing(this, sibling);
        sibling->Place(ChildArea(sibling), FALSE);
      }
      RECT r = sibling->GetPlacedRect();
      if (!this->HasWindow() && asking && asking->HasWindow()) {
        const RECT host = GetHostRect();
        r.left += host.left, r.right += host.left, r.top += host.top, r.bottom += host.top;
      }
      return r;
    }
    const std::wstring next = sibling->GetDependId();
    if (next.empty()) return RECT{};
    return GetDependRect(next, side);
  }
  void PaintRegion(HDC dc, int dx, int dy, BOOL exclude_windows) override {
    if (!this->IsVisible()) return;
    // Nothing is drawn under a layout hold: its end has every window painted again. A container left
    // hidden under it is drawn before its first picture is taken.
    if (LayoutHeld()) return;
    if (RelayoutOwed(this)) Relayout();
    RECT target = GetHostRect();
    target.left += dx, target.right += dx, target.top += dy, target.bottom += dy;
    if (exclude_windows) ExcludeChildWindows(dc, dx, dy);
    // All that is drawn below lands inside the target: where none of it shows, nothing is drawn.
    if (!::RectVisible(dc, &target)) return;
    const int w = target.right - target.left, h = target.bottom - target.top;
    const auto& children = children_.sequence();
    const auto drawn_in = [](IObjectTS* child) { return child->HasWindow() && !child->PaintsItself(); };
    const SIZE size = buffer_.size();
    const bool whole = buffer_.has_bitmap() && size.cx == w && size.cy == h;
    // The buffer goes as it is, and the window children drawn into the picture are drawn over it in place:
    // a copy to draw them on would be one more surface of the container's size at every paint.
    if (whole || (buffer_.has_bitmap() && std::none_of(children.begin(), children.end(), drawn_in))) {
      ::BitBlt(dc, target.left, target.top, w, h, buffer_.dc(), 0, 0, SRCCOPY);
      if (std::none_of(children.begin(), children.end(), drawn_in)) return;
      DrawingAt at(dc, target);
      for (IObjectTS* child : children)
        if (drawn_in(child)) child->Draw(dc, 0, 0);
      return;
    }
    // A buffer of another size (or none): black where it does not reach.
    CMemoryDC surface(size, false);
    if (!surface.dc()) return;
    ::BitBlt(surface.dc(), 0, 0, w, h, buffer_.dc(), 0, 0, SRCCOPY);
    for (IObjectTS* child : children_.sequence())
      if (child->HasWindow() && !child->PaintsItself()) child->Draw(surface.dc(), 0, 0);
    ::BitBlt(dc, target.left, target.top, w, h, surface.dc(), 0, 0, SRCCOPY);
  }
  void ExcludeChildWindows(HDC dc, int dx, int dy) override {
    if (!this->IsVisible()) return;
    for (IObjectTS* child : children_.sequence()) {
      if (child->PaintsItself()) {
        child->Draw(dc, dx, dy);
      } else if (child->IsContainer()) {
        if (auto* c = dynamic_cast<IContainerTS*>(child)) c->ExcludeChildWindows(dc, dx, dy);
      }
    }
  }
  HDC GetMemDC() override { return buffer_.dc(); }
  void ResizeBackBuffer(int cx, int cy, BOOL force) override { ResizeBuffer(cx, cy, force, false); }
  void Relayout() override {
    if (!buffer_.dc()) return;
    const RECT host = GetHostRect();
    const RECT area{0, 0, host.right - host.left, host.bottom - host.top};
    if (HoldRelayout(this)) {
      PlaceChildren(host, area);
      return;
    }
    RelayoutRuns(this);
    // The background below fills the whole area first.
    buffer_.Realise(SIZE{area.right, area.bottom});
    // Drawn in the back buffer itself: a child that copies its background from it (a transparent pane)
    // finds what is drawn before it.
    if (HDC s = buffer_.has_bitmap() ? buffer_.dc() : nullptr) {
      PaintContainerBackground(*this, s, area);
      for (IObjectTS* child : children_.sequence()) {
        if (!child->GetShowFlag() || child->HasWindow()) continue;
        const BOOL force = (child->GetState() & state_transparent) ? TRUE : FALSE;
        PlacingChild placing(this, child);
        if (child->IsContainer()) {
          auto* c = dynamic_cast<IContainerTS*>(child);
          if (!c) continue;
          child->Place(area, force);
          const bool windowless = !this->HasWindow() && !child->HasWindow();
          c->PaintRegion(s, windowless ? -host.left : 0, windowless ? -host.top : 0, FALSE);
        } else {
          child->Place(area, force);
          child->Draw(s, 0, 0);
        }
      }
    }
    if (this->HasWindow() && this->IsVisible()) ::InvalidateRect(this->GetHwnd(), nullptr, TRUE);
    for (IObjectTS* child : children_.sequence())
      if (child->GetShowFlag() && child->HasWindow()) {
        PlacingChild placing(this, child);
        child->Place(host, (child->GetState() & state_transparent) ? TRUE : FALSE);
      }
  }
  ChildCreator GetCreator() override { return creator_ ? creator_ : GetDefaultChildCreator(); }
  std::wstring GetLayoutState() override { return current_state_; }
  void SetLayoutState(const std::wstring& name, BOOL relayout, BOOL) override {
    const LayoutStateTable& table = LayoutStates();
    auto found = table.find(name);
    if (found == table.end()) return;
    // Held: applying an item may switch nested containers, never this table, but stay safe.
    const std::shared_ptr<const LayoutState> state = found->second;
    for (IObjectTS* child : std::vector<IObjectTS*>(children_.sequence()))
      if (!state->items.count(child->GetName())) child->Show(FALSE);
    default_button_ = state->default_button;
    for (const auto& [element, item] : state->items)
      if (IObjectTS* target = FindChild(element)) {
        CParamBag parsed;
        target->ApplyState(item.ReadBag(parsed), FALSE);
      }
    if (relayout) Relayout();
    current_state_ = name;
  }
  void CheckItem(const std::wstring&, BOOL) override {}
  HWND UpdateZOrder(HWND after) override {
    for (IObjectTS* child : children_.sequence()) {
      if (child->HasWindow()) {
        HWND h = child->GetHwnd();
        if (h && ::IsWindow(h)) {
          ::SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
          after = h;
        }
      }
      if (child->IsContainer()) {
        auto* c = dynamic_cast<IContainerTS*>(child);
        if (!c) continue;
        HWND r = c->UpdateZOrder(child->HasWindow() ? nullptr : after);
        if (r && !child->HasWindow()) after = r;
      }
    }
    return after;
  }
  IPLSEngine* GetRootContext() override { return this->parent_ ? this->parent_->GetRootContext() : nullptr; }

  // IContainer2TS
  void Begin(ChildIterator& it) override { it.reset(&children_.sequence()); }
  BOOL IsEnd(const ChildIterator& it) override { return it.past_end(); }
  BOOL RepaintArea(const RECT& area) override {
    if (!this->HasWindow() || !buffer_.dc()) return FALSE;
    // The relayout that ends the hold, or the one when it is shown, draws all of it.
    if (HoldRelayout(this)) return TRUE;
    if (RelayoutOwed(this)) {
      if (ShownUpTheChain(this)) Relayout();
      return TRUE;
    }
    const SIZE size = buffer_.size();
    RECT part{};
    const RECT all{0, 0, size.cx, size.cy};
    if (!::IntersectRect(&part, &area, &all)) return TRUE;
    CMemoryDC surface(size);
    HDC s = surface.dc();
    if (!s) return FALSE;
    // The same drawing as a relayout's, kept to the part.
    ::IntersectClipRect(s, part.left, part.top, part.right, part.bottom);
    if (this->state_ & state_transparent)
      this->CopyParentBackground(s);
    else
      ::FillRect(s, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    for (IObjectTS* child : children_.sequence()) {
      if (!child->GetShowFlag() || child->HasWindow()) continue;
      if (child->IsContainer()) {
        if (auto* c = dynamic_cast<IContainerTS*>(child)) c->PaintRegion(s, 0, 0, FALSE);
      } else {
        child->Draw(s, 0, 0);
      }
    }
    ::BitBlt(buffer_.dc(), part.left, part.top, part.right - part.left, part.bottom - part.top, s, part.left, part.top,
             SRCCOPY);
    if (this->IsVisible()) ::InvalidateRect(this->GetHwnd(), &part, TRUE);
    return TRUE;
  }

  // IObjectTS and IPlacementTS
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) Base::Create(description, TRUE);
    if (NestingDepth(this) < container_nesting_limit) {
      if (DefersChildren())
        children_owed_ = true;
      else
        MakeDescribedChildren();
    }
    NoteLayoutStates(description.Get(toolkit_keys::layout_states));
  }
  void ApplyDescription(const CParamBag& description) override {
    if (&description != &description_) description_ = description;
    Base::ApplyDescription(description_);
    std::vector<std::wstring> leftovers;
    for (IObjectTS* child : children_.sequence())
      if (!KeptThroughReapply(child) && !IsAdded(child)) leftovers.push_back(child->GetName());
    if (NestingDepth(this) < container_nesting_limit) {
      const CParamBag list = description_.Get(toolkit_keys::children).GetBag();
      const int n = static_cast<int>(list.GetCount());
      for (int i = 1; i <= n; ++i) {
        const CParamBag child_description = list.Get(i).GetBag();
        const std::wstring name = child_description.Get(toolkit_keys::name).GetWString();
        IObjectTS* child = children_.find(name);
        if (!child) {
          MakeChild(child_description);
          continue;
        }
        if (KeptThroughReapply(child)) continue;
        child->ApplyDescription(child_description);
        RegisterObject(child);
        for (auto it = leftovers.begin(); it != leftovers.end(); ++it)
          if (*it == name) {
            leftovers.erase(it);
            break;
          }
      }
    }
    // Kept children are in no description: a top that cleared its registry for this pass finds them again.
    for (IObjectTS* child : children_.sequence())
      if (KeptThroughReapply(child)) RegisterObject(child);
    for (const std::wstring& name : leftovers) {
      IObjectTS* child = children_.find(name);
      if (!child) continue;
      children_.erase(child);
      ForgetAdded(child);
      // Re-applied on its own, a nested container must not leave the registry pointing at a deleted
      // element; an entry that now names another element stays.
      WithdrawRegistration(this, child);
      delete child;
    }
    Relayout();
  }
  HWND GetHwnd() override {
    HWND own = Base::GetHwnd();
    if (own) return own;
    return this->parent_ ? this->parent_->GetHwnd() : nullptr;
  }
  BOOL IsContainer() override { return TRUE; }
  void ApplyState(const CParamBag& item, BOOL relayout) override {
    Base::ApplyState(item, relayout);
    const std::wstring state = item.Get(toolkit_keys::item_child_state).GetWString();
    if (!state.empty()) SetLayoutState(state, relayout, FALSE);
  }
  void Place(const RECT& parent_rect, BOOL force) override {
    const RECT before = GetHostRect();
    Base::Place(parent_rect, force);
    const RECT after = GetHostRect();
    if (!force && EqualRect(&before, &after) && buffer_.size().cx != 0 && buffer_.size().cy != 0 && !RelayoutOwed(this))
      return;
    // The relayout below fills the whole new buffer with its background first.
    ResizeBuffer(after.right - after.left, after.bottom - after.top, TRUE, true);
    Relayout();
  }

  // Read from the noted lists at the first use: most containers are never switched.
  const LayoutStateTable& LayoutStates() const {
    for (const CParamValue& list : unread_states_) LoadLayoutStates(list, states_);
    unread_states_.clear();
    return states_;
  }
  std::wstring GetDefaultButtonName() const { return default_button_; }

 protected:
  // Children the owner made itself and keeps through a re-application of its description: neither
  // re-applied nor deleted as leftovers (a tab control's tab buttons, which its tab records point at).
  virtual bool KeptThroughReapply(IObjectTS*) const { return false; }

  // Children another element added in code (a link text's button) are in no description: their maker
  // keeps or removes them when its own description is applied again.
  bool IsAdded(IObjectTS* child) const { return std::find(added_.begin(), added_.end(), child) != added_.end(); }
  void ForgetAdded(IObjectTS* child) { added_.erase(std::remove(added_.begin(), added_.end(), child), added_.end()); }

  // `painted_next`: the caller repaints the whole buffer at once, so its pixels need no clearing.
  void ResizeBuffer(int cx, int cy, BOOL force, bool painted_next) {
    buffer_.Resize(cx, cy, force, painted_next);
    // A bitmap left for later is made by the relayout that ends the hold.
    if (buffer_.deferred()) HoldRelayout(this);
  }

  // A description's list of layout states, read after the lists noted before it (the first state of a name
  // wins) when the states are first used.
  void NoteLayoutStates(CParamValue list) {
    if (list.GetKey() != -1) unread_states_.push_back(std::move(list));
  }
  void ClearLayoutStates() {
    states_.clear();
    unread_states_.clear();
  }

  // Whether Create leaves the described children to a later MakeDescribedChildren (children_owed_).
  virtual bool DefersChildren() { return false; }
  void MakeDescribedChildren() {
    children_owed_ = false;
    // Read in place: the list and each child's bag are shared with the description. A child made may
    // replace this container's description (a re-application), so the list is held while it is read.
    const CParamValue list_value = description_.Get(toolkit_keys::children);
    CParamBag parsed_list;
    const CParamBag& list = list_value.ReadBag(parsed_list);
    const int n = static_cast<int>(list.GetCount());
    for (int i = 1; i <= n; ++i) {
      CParamBag parsed;
      MakeChild(ValueAt(list, i).ReadBag(parsed));
    }
  }

  // Makes, adds, registers and shows one child. A child the list refuses (its name is taken) is deleted:
  // nothing would own, place or paint it.
  void MakeChild(const CParamBag& child_description) {
    ChildCreator creator = GetCreator();
    if (!creator) return;
    IObjectTS* element = creator(this, child_description);
    if (!element) return;
    if (!children_.insert(element)) {
      delete element;
      return;
    }
    RegisterObject(element);
    element->Show(element->GetShowFlag());
  }

  // The rectangle a child is placed in: the host for a window child, the back buffer's for the others.
  RECT ChildArea(IObjectTS* child) {
    const RECT host = GetHostRect();
    if (child->HasWindow()) return host;
    return RECT{0, 0, host.right - host.left, host.bottom - host.top};
  }
  // A relayout's placements without its drawing, under a layout hold.
  void PlaceChildren(const RECT& host, const RECT& area) {
    for (const bool windows : {false, true})
      for (IObjectTS* child : children_.sequence()) {
        if (!child->GetShowFlag() || (child->HasWindow() ? 1 : 0) != windows) continue;
        PlacingChild placing(this, child);
        child->Place(windows ? host : area, (child->GetState() & state_transparent) ? TRUE : FALSE);
      }
  }
  // Names the child being placed while its placement runs (and asks for the rectangles it depends on).
  class PlacingChild {
   public:
    PlacingChild(CContainerImplTS* owner, IObjectTS* child) : owner_(owner), previous_(owner->placing_) {
      owner_->placing_ = child;
    }
    ~PlacingChild() { owner_->placing_ = previous_; }
    PlacingChild(const PlacingChild&) = delete;
    PlacingChild& operator=(const PlacingChild&) = delete;

   private:
    CContainerImplTS* owner_;
    IObjectTS* previous_;
  };

  CMessageLoop* loop_ = nullptr;
  IObjectTS* placing_ = nullptr;
  CParamBag description_;
  ChildCreator creator_ = nullptr;
  BackBuffer buffer_;
  ChildList children_;
  std::vector<IObjectTS*> added_;  // children added in code, see IsAdded
  mutable LayoutStateTable states_;
  mutable std::vector<CParamValue> unread_states_;  // see NoteLayoutStates
  std::wstring default_button_;
  std::wstring current_state_;
  bool children_owed_ = false;
};

}  // namespace pls
