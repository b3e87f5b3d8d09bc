/*
 * Divides a window into two panes with a movable bar between them and an optional centre element
 * placed on the bar. Creating the window runs OnCreate, which builds the panes from the
 * description. A new size goes through OnSize and SetSplitterRect, which work the bar's position
 * out again from the stored share or right-hand distance, and Relayout then places the panes and
 * draws them into the back buffer that painting copies out. Dragging changes the same position,
 * either at once or through a ghost bar until the button is released. A position of -1 means that
 * the bar is still to be centred.
 */
#include "console/toolkit/panels/splitter.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/core/placement.h"
#include "console/toolkit/panels/panel_keys.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {

// These names are the children's keys in the list: ApplyDescription finds the panes by them, and
// drawing finds the centre one. BuildPanes and the lookups must use the same strings.
constexpr wchar_t pane_lt_name[] = L"splitter_pane_lt";
constexpr wchar_t pane_center_name[] = L"splitter_pane_center";
constexpr wchar_t pane_rb_name[] = L"splitter_pane_rb";

// Window coordinates stay in range whatever a description's position says.
LONG edge(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, -placement_edge_limit, placement_edge_limit)); }

// Positions are worked out in 64 bits and narrowed here, so an extreme value stops at the limit
// instead of wrapping round.
int clamp_int(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Messages from controls inside the panes. Their parent window is the splitter, so they are passed
// on to the splitter's own parent, which also supplies the result.
bool is_forwarded(UINT msg) {
  return msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLOREDIT || msg == WM_COMMAND || msg == WM_NOTIFY ||
         msg == WM_VSCROLL || msg == WM_HSCROLL;
}

// These are answered as not handled before reflection and forwarding get to see them.
bool is_colour_kept(UINT msg) {
  return msg == WM_CTLCOLORMSGBOX || msg == WM_CTLCOLORLISTBOX || msg == WM_CTLCOLORBTN || msg == WM_CTLCOLORDLG ||
         msg == WM_CTLCOLORSCROLLBAR;
}

}  // namespace

// Stores the inputs and nothing more; the panes are built when the window is created, since Create
// runs from its WM_CREATE.
CSplitterCtrlsTS::CSplitterCtrlsTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator)
    : CContainerWndTS(parent) {
  description_ = description;
  creator_ = creator;
}

CSplitterCtrlsTS::~CSplitterCtrlsTS() {
  // The panes stay in the child list; the container's destructor deletes them after the window is gone.
  DestroyElementWindow();
  // These pointers do not own the panes; the child list does.
  panes_[0] = panes_[1] = nullptr;
}

HWND CSplitterCtrlsTS::CreateSplitterWindow(HWND parent) {
  // The control identifier is read with the common keys when the window's WM_CREATE runs Create.
  const UINT id = static_cast<UINT>(description_.Get(keys::control_id).GetInt());
  gui::register_common_controls();  // the class it superclasses
  // Created with no size. Place gives the real rectangle later, and first_layout_ stays set until
  // a rectangle that is not empty arrives.
  RECT r{0, 0, 0, 0};
  return CWindowImpl::Create(parent, r, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CONTROLPARENT, id);
}

// Turns a pane's short bag into a full pane description. Zero offsets with both resize alignments
// make the pane fill whatever rectangle the splitter places it in.
CParamBag CSplitterCtrlsTS::PaneDescription(const std::wstring& name, const CParamBag& pane_bag) const {
  CParamBag d(element_pane);
  d.Set(CParamValue(keys::name, name));
  d.Set(CParamValue(keys::align, static_cast<uint32_t>(align_hresize | align_vresize)));
  d.Set(CParamValue(keys::offsets, rect32{0, 0, 0, 0}));
  d.Set(CParamValue(keys::state, static_cast<uint32_t>(state_transparent | state_visible)));
  d.Set(CParamValue(keys::depend_id, std::wstring()));
  d.Set(CParamValue(keys::depend_align, 0u));
  d.Set(CParamValue(8, 0u));
  d.Set(CParamValue(keys::children, pane_bag.Get(keys::pane_children).GetBag()));
  d.Set(CParamValue(keys::layout_states, pane_bag.Get(keys::pane_states).GetBag()));
  return d;
}

// The index -1 marks the centre pane: it has no slot in panes_ and no minimum size, and is looked
// up by name when needed.
void CSplitterCtrlsTS::BuildPanes(const CParamBag& description) {
  const struct {
    int key;
    const wchar_t* name;
    int index;
  } panes[] = {{keys::splitter_pane_lt, pane_lt_name, 0},
               {keys::splitter_pane_center, pane_center_name, -1},
               {keys::splitter_pane_rb, pane_rb_name, 1}};
  for (const auto& p : panes) {
    const CParamBag bag = description.Get(p.key).GetBag();
    auto* made = new CPaneTS(this, PaneDescription(p.name, bag), GetCreator());
    // A refused pane was not taken over by the list, so it is deleted here. Its slot stays null,
    // which is why users of panes_ test for null.
    if (!children_.insert(made)) {
      delete made;
      continue;
    }
    if (p.index < 0) continue;
    panes_[p.index] = made;
    // A negative minimum counts as 0.
    const int minimum = std::max(0, bag.Get(keys::pane_min_size).GetInt());
    (p.index == 0 ? min_lt_ : min_rb_) = minimum;
  }
}

// Needs the base state first, because the direction, the drag mode and the alignment all come from
// its bits.
void CSplitterCtrlsTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CObjectWndTS::Create(description, TRUE);
  vertical_ = (GetState() & splitter_vertical) ? TRUE : FALSE;
  full_drag_ = (GetState() & splitter_full_drag) ? TRUE : FALSE;
  cursor_ = ::LoadCursorW(nullptr, vertical_ ? IDC_SIZEWE : IDC_SIZENS);
  // A repeated Create keeps the existing panes instead of inserting others with the same names.
  if (!panes_[0] && !panes_[1]) BuildPanes(description);
  // Exactly one of the two flags is set after these lines, and it decides how proportional_pos_ is
  // read: as a distance from the right or bottom, or as a share in ten-thousandths.
  extended_style_ &= ~(splitter_proportional | splitter_right_aligned);
  extended_style_ |= (GetState() & splitter_right_bottom) ? splitter_right_aligned : splitter_proportional;
  // Both start with the raw offset. For a right-aligned splitter it already is the distance to
  // keep; otherwise it is in pixels and becomes a share at the first layout that has a size.
  proportional_pos_ = description.Get(keys::splitter_offset).GetInt();
  pos_ = proportional_pos_;
  NoteLayoutStates(description.Get(keys::splitter_states));
  first_layout_ = true;
}

// Applies a changed description to the live splitter without building it anew; the bar keeps its
// place unless the new minimums push it.
void CSplitterCtrlsTS::ApplyDescription(const CParamBag& description) {
  // The caller may pass description_ itself, which needs no copy.
  if (&description != &description_) description_ = description;
  CObjectWndTS::ApplyDescription(description_);
  ctrl_id_ = description_.Get(keys::control_id).GetInt();
  vertical_ = (GetState() & splitter_vertical) ? TRUE : FALSE;
  full_drag_ = (GetState() & splitter_full_drag) ? TRUE : FALSE;
  cursor_ = ::LoadCursorW(nullptr, vertical_ ? IDC_SIZEWE : IDC_SIZENS);
  extended_style_ &= ~(splitter_proportional | splitter_right_aligned);
  extended_style_ |= (GetState() & splitter_right_bottom) ? splitter_right_aligned : splitter_proportional;
  // The panes stay where they are (the pointers name them); each re-applies its own bag by name, as any
  // container re-applies its children.
  const struct {
    int key;
    const wchar_t* name;
  } panes[] = {{keys::splitter_pane_lt, pane_lt_name},
               {keys::splitter_pane_center, pane_center_name},
               {keys::splitter_pane_rb, pane_rb_name}};
  for (const auto& p : panes) {
    IObjectTS* found = children_.find(p.name);
    if (!found) continue;
    const CParamBag bag = description_.Get(p.key).GetBag();
    found->ApplyDescription(PaneDescription(p.name, bag));
    if (found == panes_[0]) min_lt_ = std::max(0, bag.Get(keys::pane_min_size).GetInt());
    if (found == panes_[1]) min_rb_ = std::max(0, bag.Get(keys::pane_min_size).GetInt());
  }
  // Cleared first, so that states missing from the new description do not linger.
  ClearLayoutStates();
  NoteLayoutStates(description_.Get(keys::splitter_states));
  // Sets the current position again to bring it inside the new minimums. No update is asked for,
  // as the Relayout below covers it.
  if (pos_ != -1) SetSplitterPos(pos_, false);
  Relayout();
}

void CSplitterCtrlsTS::ApplyState(const CParamBag& item, BOOL relayout) {
  Container::ApplyState(item, relayout);
  // With this bit set, pane 0 fills the splitter and pane 1 is hidden.
  if (GetState() & splitter_single_panel) SetSinglePaneMode(0);
}

void CSplitterCtrlsTS::Place(const RECT& parent_rect, BOOL force) {
  const RECT old = placed_;
  CObjectTS::Place(parent_rect, force);
  // An unchanged rectangle would bring no WM_SIZE, so the layout is run here. A new size reaches
  // it through OnSize.
  if (EqualRect(&old, &placed_)) {
    Relayout();
    return;
  }
  if (m_hWnd)
    ::SetWindowPos(m_hWnd, nullptr, placed_.left, placed_.top, placed_.right - placed_.left,
                   placed_.bottom - placed_.top, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

// Widened before subtracting, so that far-apart edges cannot overflow.
int64_t CSplitterCtrlsTS::Extent() const {
  return vertical_ ? int64_t{splitter_rect_.right} - splitter_rect_.left
                   : int64_t{splitter_rect_.bottom} - splitter_rect_.top;
}

// The length left for the two panes together: a 406 pixel extent with a 6 pixel bar and no edge
// leaves 400.
int64_t CSplitterCtrlsTS::Available() const { return Extent() - bar_edge_ - bar_width_; }

// Turns the position into a share of the available length: 100 of 400 is stored as 2500. With no
// room the share is 0, which also avoids dividing by zero.
void CSplitterCtrlsTS::StoreProportionalPos() {
  const int64_t length = Available();
  proportional_pos_ = length < 1 ? 0 : ::MulDiv(pos_, 10000, clamp_int(length));
}

// Keeps the distance from the bar to the far end: position 100 of 400 is stored as 300.
void CSplitterCtrlsTS::StoreRightAlignPos() {
  const int64_t length = Available();
  proportional_pos_ = length < 1 ? 0 : clamp_int(length - pos_);
}

// The reverse of StoreProportionalPos: the share 2500 of a length of 800 puts the bar at 200. With
// no room, the position and the share are left alone.
void CSplitterCtrlsTS::UpdateProportionalPos() {
  const int64_t length = Available();
  if (length < 1) return;
  // Tells SetSplitterPos not to store the result. Otherwise rounding would creep in at each
  // resize, and a bar pushed by a minimum in a small window would lose the share it should return
  // to.
  update_proportional_pos_ = false;
  SetSplitterPos(::MulDiv(proportional_pos_, clamp_int(length), 10000), false);
}

// Keeps the right or bottom pane's size: a stored 300 in a length of 800 puts the bar at 500.
void CSplitterCtrlsTS::UpdateRightAlignPos() {
  const int64_t length = Available();
  if (length < 1) return;
  update_proportional_pos_ = false;
  SetSplitterPos(clamp_int(length - proportional_pos_), false);
}

// Takes the given rectangle, or the client area when it is null, and moves the bar to suit the new
// extent before the layout.
void CSplitterCtrlsTS::SetSplitterRect(const RECT* rect, bool update) {
  if (rect)
    splitter_rect_ = *rect;
  else if (m_hWnd)
    ::GetClientRect(m_hWnd, &splitter_rect_);
  else
    splitter_rect_ = RECT{};
  // The description's offset is in pixels and can only become a share once there is a length to
  // measure it against. This must come before the update below, which reads the share.
  if (first_layout_ && !IsRectEmptyTS(splitter_rect_)) {
    if (!(extended_style_ & splitter_right_aligned)) StoreProportionalPos();
    first_layout_ = false;
  }
  if (extended_style_ & splitter_proportional)
    UpdateProportionalPos();
  else if (extended_style_ & splitter_right_aligned)
    UpdateRightAlignPos();
  if (update) Relayout();
}

// Limits the requested position, stores it and reports whether it changed. With an extent of 406,
// a bar of 6, no edge and minimums of 4, a request for 1 gives 4 and one for 500 gives 396. The
// upper limit is looked at only when the lower one did not apply.
bool CSplitterCtrlsTS::SetSplitterPos(int requested, bool update) {
  int64_t p = requested;
  if (p == -1) p = (Extent() - bar_edge_ - bar_width_) / 2;
  if (p < int64_t{min_lt_} + bar_edge_) {
    p = min_lt_;
  } else {
    const int64_t m = Extent() - min_rb_ - bar_width_ - bar_edge_;
    if (p > m) p = m;
  }
  const int now = clamp_int(p);
  const bool changed = now != pos_;
  pos_ = now;
  // The flag holds for a single call: it skips storing once and is set again, so the next move by
  // a user or caller is remembered.
  if (!update_proportional_pos_) {
    update_proportional_pos_ = true;
  } else if (extended_style_ & splitter_proportional) {
    StoreProportionalPos();
  } else if (extended_style_ & splitter_right_aligned) {
    StoreRightAlignPos();
  }
  if (update && changed) {
    // The parent hears of the new position before the panes are placed for it.
    NotifyParent();
    Relayout();
  }
  return changed;
}

// With the bar at 100, 6 wide and without an edge, in an extent of 406, pane 0 gets 0 to 100 and
// pane 1 gets 106 to 406. In single mode the shown pane gets everything and the other one false.
bool CSplitterCtrlsTS::GetPaneRect(int pane, RECT* out) {
  if (!out) return false;
  const RECT& s = splitter_rect_;
  if (single_ != -1) {
    if (pane != single_) return false;
    *out = s;
    return true;
  }
  const int64_t after = int64_t{pos_} + bar_width_ + bar_edge_;
  if (pane == 0) {
    *out = vertical_ ? RECT{s.left, s.top, edge(int64_t{s.left} + pos_), s.bottom}
                     : RECT{s.left, s.top, s.right, edge(int64_t{s.top} + pos_)};
    return true;
  }
  if (pane == 1) {
    *out = vertical_ ? RECT{edge(s.left + after), s.top, s.right, s.bottom}
                     : RECT{s.left, edge(s.top + after), s.right, s.bottom};
    return true;
  }
  return false;
}

// There is no bar in single mode or while the position is undecided; callers then place the centre
// element in an empty rectangle.
bool CSplitterCtrlsTS::GetBarRect(RECT* out) {
  if (!out || single_ != -1 || pos_ == -1) return false;
  const RECT& s = splitter_rect_;
  const int64_t start = int64_t{vertical_ ? s.left : s.top} + pos_;
  const int64_t end = start + bar_width_ + bar_edge_;
  *out = vertical_ ? RECT{edge(start), s.top, edge(end), s.bottom} : RECT{s.left, edge(start), s.right, edge(end)};
  return true;
}

// A coordinate of -1 leaves that axis unchecked, and the right and bottom edges count as inside.
bool CSplitterCtrlsTS::IsOverSplitterRect(int x, int y) const {
  const RECT& s = splitter_rect_;
  return (x == -1 || (s.left <= x && x <= s.right)) && (y == -1 || (s.top <= y && y <= s.bottom));
}

bool CSplitterCtrlsTS::IsOverSplitterBar(int x, int y) {
  if (single_ != -1 || pos_ == -1 || !IsOverSplitterRect(x, y)) return false;
  const int64_t c = vertical_ ? x : y;
  const int64_t o = vertical_ ? splitter_rect_.left : splitter_rect_.top;
  // The start belongs to the bar and the end does not: a bar of 6 at 100 is hit from 100 to 105.
  return o + pos_ <= c && c < o + pos_ + bar_width_ + bar_edge_;
}

// Places the panes and draws the whole picture into the back buffer, then invalidates the window
// so that a paint shows it. Without a position or a buffer DC there is nothing to lay out.
void CSplitterCtrlsTS::Relayout() {
  if ((single_ == -1 && pos_ == -1) || !buffer_.dc()) return;
  if (HoldRelayout(this)) {
    // Under a layout hold the panes and the bar are placed and noted; nothing is drawn.
    for (int i = 0; i < 2; ++i) {
      if (single_ != -1 && single_ != i) continue;
      CPaneTS* pane = panes_[i];
      RECT r{};
      if (!pane || !GetPaneRect(i, &r)) continue;
      pane->Place(r, FALSE);
      pane->Relayout();
    }
    RECT bar{};
    if (!GetBarRect(&bar)) bar = RECT{};
    if (IObjectTS* center = children_.find(pane_center_name)) {
      center->Place(bar, FALSE);
      if (center->IsContainer())
        if (auto* c = dynamic_cast<IContainerTS*>(center)) c->Relayout();
    }
    return;
  }
  RelayoutRuns(this);
  const RECT host = GetHostRect();
  const int w = host.right - host.left, h = host.bottom - host.top;
  // The background below fills all of (w, h) first.
  buffer_.Realise(SIZE{w, h});
  // Drawn in the back buffer itself: a transparent pane takes what is drawn before it as its background.
  HDC s = buffer_.has_bitmap() ? buffer_.dc() : nullptr;
  if (!s) return;
  // An opaque splitter fills its surface as the other containers do, so its panes never show black.
  const RECT area{0, 0, w, h};
  PaintContainerBackground(*this, s, area);
  for (int i = 0; i < 2; ++i) {
    if (single_ != -1 && single_ != i) continue;
    CPaneTS* pane = panes_[i];
    RECT r{};
    if (!pane || !GetPaneRect(i, &r)) continue;
    // A pane noted under a layout hold is laid out by its placement.
    const bool noted = RelayoutOwed(pane);
    pane->Place(r, FALSE);
    // Laying out a noted pane here as well would do the work twice, as Place has already done it.
    if (!noted) pane->Relayout();
    pane->PaintRegion(s, 0, 0, FALSE);
  }
  RECT bar{};
  if (!GetBarRect(&bar)) bar = RECT{};
  if (IObjectTS* center = children_.find(pane_center_name)) {
    auto* c = center->IsContainer() ? dynamic_cast<IContainerTS*>(center) : nullptr;
    // Asked before Place, which lays out an element noted under a hold.
    const bool noted = c && RelayoutOwed(c);
    center->Place(bar, FALSE);
    if (c && !noted) c->Relayout();
    // Drawn after both panes, so it lies on top where they meet.
    center->Draw(s, 0, 0);
  }
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Puts the back buffer, the panes and the centre element together in the caller's DC. The offsets
// are ignored, as the splitter draws from its own window's origin.
void CSplitterCtrlsTS::PaintRegion(HDC dc, int, int, BOOL exclude_windows) {
  if (LayoutHeld()) return;
  // A layout left over from a hold is done now, or an outdated buffer would be copied.
  if (RelayoutOwed(this)) Relayout();
  const RECT host = GetHostRect();
  const int w = host.right - host.left, h = host.bottom - host.top;
  const SIZE size = buffer_.size();
  // The buffer can stand in for the whole picture only when its size matches the host exactly.
  const bool whole = buffer_.has_bitmap() && size.cx == w && size.cy == h;
  if (single_ == -1 && pos_ == -1) return;
  const RECT area{0, 0, w, h};
  if (!::RectVisible(dc, &area)) {
    // Nothing of it shows, so nothing is drawn; the windows are still kept out of what the caller draws
    // next, and the bar's element is placed as a drawing would place it.
    if (exclude_windows)
      for (int i = 0; i < 2; ++i)
        if ((single_ == -1 || single_ == i) && panes_[i]) panes_[i]->ExcludeChildWindows(dc, 0, 0);
    if (IObjectTS* center = children_.find(pane_center_name)) {
      RECT bar{};
      if (!GetBarRect(&bar)) bar = RECT{};
      center->Place(bar, FALSE);
    }
    return;
  }
  // With a buffer of the host's size the picture is put together in `dc` itself, inside what the windows
  // leave of it; a surface to put it together on first would be one more of the splitter's size at every
  // paint. Otherwise on a surface, black where the buffer does not reach.
  std::optional<CMemoryDC> surface;
  std::optional<DrawingAt> at;
  HDC s = dc;
  if (whole) {
    // The child windows are taken out of the clip before the first copy, which would otherwise
    // paint over them.
    if (exclude_windows)
      for (int i = 0; i < 2; ++i)
        if ((single_ == -1 || single_ == i) && panes_[i]) panes_[i]->ExcludeChildWindows(dc, 0, 0);
    at.emplace(dc, RECT{0, 0, w, h});
  } else {
    s = surface.emplace(size, false).dc();
    if (!s) return;
  }
  ::BitBlt(s, 0, 0, w, h, buffer_.dc(), 0, 0, SRCCOPY);
  const bool client_edge = m_hWnd && (::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  for (int i = 0; i < 2; ++i) {
    if (single_ != -1 && single_ != i) continue;
    CPaneTS* pane = panes_[i];
    if (!pane) continue;
    // The exclusion goes to the target DC and not to the surface: the picture is built complete,
    // and the final copy leaves the windows out.
    if (exclude_windows && !whole) pane->ExcludeChildWindows(dc, 0, 0);
    RECT r{};
    if (!GetPaneRect(i, &r)) continue;
    if (client_edge) ::DrawEdge(s, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    pane->PaintRegion(s, 0, 0, FALSE);
  }
  if (IObjectTS* center = children_.find(pane_center_name)) {
    RECT bar{};
    if (!GetBarRect(&bar)) bar = RECT{};
    center->Place(bar, FALSE);
    center->Draw(s, 0, 0);
  }
  // Needed only for a picture built on the surface; otherwise it is already in the target.
  if (s != dc) ::BitBlt(dc, 0, 0, w, h, s, 0, 0, SRCCOPY);
}

// Chains the order: what pane 0 returns becomes the window that pane 1's follow. A missing pane
// passes the handle through.
HWND CSplitterCtrlsTS::UpdateZOrder(HWND after) {
  HWND h = panes_[0] ? panes_[0]->UpdateZOrder(after) : after;
  return panes_[1] ? panes_[1]->UpdateZOrder(h) : h;
}

void CSplitterCtrlsTS::SetLayoutState(const std::wstring& name, BOOL relayout, BOOL redraw) {
  // An unknown state name changes nothing, not even the drawing.
  if (LayoutStates().find(name) == LayoutStates().end()) return;
  // Limited to a visible window because the default handling of WM_SETREDRAW with TRUE makes a
  // window visible, which would reveal a hidden splitter.
  const bool suspended = redraw && m_hWnd && ::IsWindowVisible(m_hWnd);
  if (suspended) ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
  Container::SetLayoutState(name, relayout, FALSE);
  if (suspended) {
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    // Children were placed without redrawing: their frames too are drawn again at their new sizes.
    RedrawPanes();
  }
}

// Takes 0 or 1 to show that pane alone and -1 to show both; other values are refused. The parent
// is told and the layout runs even when the mode stays the same.
bool CSplitterCtrlsTS::SetSinglePaneMode(int pane) {
  if (pane < -1 || pane > 1) return false;
  if (pane != -1) {
    // The wanted pane was hidden by this method only if the other one was alone until now; coming
    // from both panes, it is left as it is.
    if (single_ == 1 - pane && panes_[pane]) panes_[pane]->Show(TRUE);
    if (panes_[1 - pane]) panes_[1 - pane]->Show(FALSE);
  } else if (single_ == 0 || single_ == 1) {
    if (panes_[1 - single_]) panes_[1 - single_]->Show(TRUE);
  }
  single_ = pane;
  NotifyParent();
  Relayout();
  return true;
}

// A mask of 0 replaces the whole style; otherwise only the masked bits change: 0x1 with style 0x2
// and mask 0x2 becomes 0x3. Returns the previous style and does not lay out.
DWORD CSplitterCtrlsTS::SetSplitterExtendedStyle(DWORD style, DWORD mask) {
  const DWORD old = extended_style_;
  extended_style_ = mask == 0 ? style : ((extended_style_ & ~mask) | (style & mask));
  return old;
}

// Does not move the bar; the minimums take effect at the next SetSplitterPos.
void CSplitterCtrlsTS::SetPaneMinSizes(int min_left_top, int min_right_bottom) {
  min_lt_ = std::max(0, min_left_top);
  min_rb_ = std::max(0, min_right_bottom);
}

IObjectTS* CSplitterCtrlsTS::FindPaneChild(int pane, const std::wstring& name) {
  CPaneTS* p = this->pane(pane);
  return p ? p->FindChild(name) : nullptr;
}

void CSplitterCtrlsTS::ShowPaneChild(int pane, const std::wstring& name, BOOL show) {
  if (IObjectTS* child = FindPaneChild(pane, name)) child->Show(show);
}

// Reads the bar's width and the edge sizes. With a client edge, the bar is widened by an edge for
// each pane and the minimums drop to 0. Without one, a minimum of 0 becomes twice the edge: an
// edge of 2 gives 4, while a minimum already set is kept.
void CSplitterCtrlsTS::GetSystemSettings(bool update) {
  bar_width_ = ::GetSystemMetrics(vertical_ ? SM_CXSIZEFRAME : SM_CYSIZEFRAME);
  const int edge_metric = ::GetSystemMetrics(vertical_ ? SM_CXEDGE : SM_CYEDGE);
  if (m_hWnd && (::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) {
    bar_edge_ = 2 * edge_metric;
    min_lt_ = min_rb_ = 0;
  } else {
    bar_edge_ = 0;
    if (min_lt_ == 0) min_lt_ = 2 * edge_metric;
    if (min_rb_ == 0) min_rb_ = 2 * edge_metric;
  }
  BOOL full = TRUE;
  // If the query fails, the drag mode stays as it was.
  if (::SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0)) full_drag_ = full;
  if (update) Relayout();
}

void CSplitterCtrlsTS::NotifyParent() {
  // Sent and not posted, so the parent's handler has finished when this returns.
  if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), WM_SPLITTER_MOVED, 0, 0);
}

// Inverts the bar's area, so one call draws the ghost and the next at the same position removes
// it. Calls must therefore come in pairs around a change of pos_, and ghost_drawn_ records which
// half was last.
void CSplitterCtrlsTS::DrawGhostBar() {
  RECT bar{};
  if (!m_hWnd || !GetBarRect(&bar)) return;
  HDC dc = ::GetWindowDC(m_hWnd);
  if (!dc) return;
  // A halftone of alternating pixels: two inversions at one place leave the window as it was.
  const WORD rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  HBITMAP pattern = ::CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = pattern ? ::CreatePatternBrush(pattern) : nullptr;
  // The brush keeps its own copy of the pattern, so the bitmap can go at once.
  if (pattern) ::DeleteObject(pattern);
  if (brush) {
    HGDIOBJ old = ::SelectObject(dc, brush);
    ::PatBlt(dc, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top, PATINVERT);
    ::SelectObject(dc, old);
  }
  ghost_drawn_ = !ghost_drawn_;
  if (brush) ::DeleteObject(brush);
  ::ReleaseDC(m_hWnd, dc);
}

LRESULT CSplitterCtrlsTS::OnCreate(WPARAM, LPARAM, BOOL& handled) {
  // Run before Create, so that the drag mode and the pane minimums from the description replace
  // the system's values.
  GetSystemSettings(false);
  const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  // Without it a static window lets the mouse through to its parent.
  if (!(style & SS_NOTIFY)) ::SetWindowLongW(m_hWnd, GWL_STYLE, style | static_cast<LONG>(SS_NOTIFY));
  Create(description_, TRUE);
  // Not marked as handled, so the superclassed control also gets its WM_CREATE.
  handled = FALSE;
  return 0;
}

LRESULT CSplitterCtrlsTS::OnSize(WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The buffer takes the new size first, because the layout started by the next line draws into
  // it.
  ResizeBackBuffer(LOWORD(lParam), HIWORD(lParam), FALSE);
  // A minimised window has no useful size, so the last rectangle and position are kept.
  if (wParam != SIZE_MINIMIZED) SetSplitterRect(nullptr, true);
  handled = FALSE;
  return 0;
}

LRESULT CSplitterCtrlsTS::OnPaint(WPARAM wParam, BOOL&) {
  // A position still undecided at painting time is centred now and laid out, as PaintRegion draws
  // nothing without one.
  if (single_ == -1 && pos_ == -1) SetSplitterPos(-1, true);
  if (wParam) {
    // WM_PRINTCLIENT: the DC is given.
    PaintRegion(reinterpret_cast<HDC>(wParam), 0, 0, TRUE);
  } else {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (dc) PaintRegion(dc, 0, 0, TRUE);
    ::EndPaint(m_hWnd, &ps);
  }
  // Painting has wiped the ghost bar. Its redraw is posted, so that it comes after this paint
  // instead of being drawn in the middle of it.
  if (ghost_drawn_) ::PostMessageW(m_hWnd, WM_SPLITTER_GHOST_REDRAW, 0, 0);
  return 0;
}

LRESULT CSplitterCtrlsTS::OnSetCursor(WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (reinterpret_cast<HWND>(wParam) == m_hWnd && LOWORD(lParam) == HTCLIENT) {
    // WM_SETCURSOR carries no position, so the message's screen position is used. The casts to
    // short keep coordinates negative on a monitor to the left of or above the main one.
    const DWORD at = ::GetMessagePos();
    POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    ::ScreenToClient(m_hWnd, &p);
    // Returning 1 as handled keeps the default from replacing the sizing cursor that OnMouseMove
    // sets.
    if (IsOverSplitterBar(p.x, p.y)) return 1;
  }
  handled = FALSE;
  return 0;
}

LRESULT CSplitterCtrlsTS::OnMouseMove(WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  // Both are required: a button pressed elsewhere and moved over the bar has not given this window
  // the capture and must not drag it.
  if ((wParam & MK_LBUTTON) && ::GetCapture() == m_hWnd) {
    // Subtracting the grab offset keeps the bar under the same point of the mouse: a bar at 100
    // grabbed at 103 has an offset of 3, so the mouse at 150 puts it at 147.
    const int64_t at =
        vertical_ ? int64_t{x} - drag_offset_ - splitter_rect_.left : int64_t{y} - drag_offset_ - splitter_rect_.top;
    int p = clamp_int(at);
    // A drag never asks for the centre.
    if (p == -1) p = -2;
    if (p == pos_) return 0;
    if (full_drag_) {
      // Beyond a limit the position no longer changes, and the panes are not redrawn.
      if (SetSplitterPos(p, true)) RedrawPanes();
    } else {
      // Removes the ghost at the old position before pos_ changes, then draws it at the new one.
      // The panes themselves wait for the end of the drag.
      DrawGhostBar();
      SetSplitterPos(p, false);
      DrawGhostBar();
    }
  } else if (IsOverSplitterBar(x, y)) {
    ::SetCursor(cursor_);
  }
  return 0;
}

// Starts a drag only on the bar: takes the capture, which OnMouseMove asks for, and notes where on
// the bar it was grabbed.
LRESULT CSplitterCtrlsTS::OnLButtonDown(LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  if (!IsOverSplitterBar(x, y)) return 0;
  ::SetCapture(m_hWnd);
  ::SetCursor(cursor_);
  if (!full_drag_) DrawGhostBar();
  drag_offset_ = vertical_ ? clamp_int(int64_t{x} - pos_ - splitter_rect_.left)
                           : clamp_int(int64_t{y} - pos_ - splitter_rect_.top);
  return 0;
}

LRESULT CSplitterCtrlsTS::OnLButtonUp(BOOL& handled) {
  handled = FALSE;
  // In ghost mode the moves told the parent nothing, so this is its notice of the final position.
  // ReleaseCapture then brings WM_CAPTURECHANGED, which ends the drag.
  NotifyParent();
  ::ReleaseCapture();
  return 0;
}

// Ends a ghost drag however the capture was lost, by releasing the button or to another window:
// the second inversion removes the bar, and the panes are then laid out at the new position. A
// full drag has already done this with each move.
LRESULT CSplitterCtrlsTS::OnCaptureChanged() {
  if (!full_drag_) {
    DrawGhostBar();
    Relayout();
    RedrawPanes();
  }
  return 0;
}

void CSplitterCtrlsTS::RedrawPanes() {
  // The panes' windows were moved without redrawing: what each newly shows, its frame included, is drawn
  // again now, or a window that grew shows what its old place held.
  if (m_hWnd)
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT CSplitterCtrlsTS::OnGhostRedraw() {
  // A redraw queued by a paint can arrive after the drag ended; drawing then would leave a stale bar.
  if (full_drag_ || ::GetCapture() != m_hWnd) return 0;
  // The paint erased the bar without DrawGhostBar knowing. Reset first, the flag becomes true
  // again when the bar is drawn.
  ghost_drawn_ = FALSE;
  DrawGhostBar();
  return 0;
}

// The order of the checks matters: creation, size and painting come first, then the mouse unless
// the splitter is non-interactive, then control messages passed to the parent, and last
// reflection. The return value says whether the message is finished here.
BOOL CSplitterCtrlsTS::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                            DWORD) {
  BOOL handled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lResult = OnCreate(wParam, lParam, handled); return handled;
    // Nothing is erased, because the paint covers the area itself; erasing first would flicker.
    case WM_ERASEBKGND: lResult = 0; return TRUE;
    case WM_SIZE: lResult = OnSize(wParam, lParam, handled); return handled;
    case WM_PAINT: lResult = OnPaint(0, handled); return TRUE;
    case WM_PRINTCLIENT: lResult = OnPaint(wParam, handled); return TRUE;
    default: break;
  }
  if (!(extended_style_ & splitter_non_interactive)) {
    switch (uMsg) {
      case WM_SETCURSOR: lResult = OnSetCursor(wParam, lParam, handled); return handled;
      case WM_MOUSEMOVE: lResult = OnMouseMove(wParam, lParam, handled); return handled;
      case WM_LBUTTONDOWN: lResult = OnLButtonDown(lParam, handled); return handled;
      case WM_LBUTTONUP: lResult = OnLButtonUp(handled); return handled;
      case WM_LBUTTONDBLCLK: lResult = 0; return TRUE;
      case WM_CAPTURECHANGED: lResult = OnCaptureChanged(); return TRUE;
      case WM_TS_GET_MEMDC: lResult = reinterpret_cast<LRESULT>(GetMemDC()); return TRUE;
      default: break;
    }
  }
  if (uMsg == WM_MOUSEACTIVATE) {
    lResult = DefWindowProc(uMsg, wParam, lParam);
    return TRUE;
  }
  if (uMsg == WM_SETTINGCHANGE) {
    GetSystemSettings(true);
    lResult = 0;
    return TRUE;
  }
  if (uMsg == WM_SPLITTER_GHOST_REDRAW) {
    lResult = OnGhostRedraw();
    return TRUE;
  }
  if (is_forwarded(uMsg)) {
    lResult = ::SendMessageW(::GetParent(hWnd), uMsg, wParam, lParam);
    return TRUE;
  }
  if (is_colour_kept(uMsg)) return FALSE;
  handled = TRUE;
  lResult = ReflectNotifications(uMsg, wParam, lParam, handled);
  if (handled) return TRUE;
  // Tried after reflection, so a message of this range that a reflected handler takes does not go
  // on to the parent.
  if (uMsg >= WM_TS_FORWARD_FIRST && uMsg <= WM_TS_FORWARD_LAST) {
    lResult = ::SendMessageW(::GetParent(hWnd), uMsg, wParam, lParam);
    return TRUE;
  }
  return FALSE;
}

// The constructor only stores its inputs; creating the window sends WM_CREATE, which builds the
// panes. The children's creator comes from the parent and is null without one.
IObjectTS* MakeSplitter(IContainerTS* parent, const CParamBag& description) {
  auto* splitter = new CSplitterCtrlsTS(parent, description, parent ? parent->GetCreator() : nullptr);
  splitter->CreateSplitterWindow(parent ? parent->GetHwnd() : nullptr);
  return splitter;
}

}  // namespace pls
