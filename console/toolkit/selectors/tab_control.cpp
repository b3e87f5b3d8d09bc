/*
 * Runs a strip of closable tabs that scrolls when the tabs do not fit. tabs_ holds each tab's data
 * by key and order_ holds the display order; both change together. Changes to the tabs end in
 * Place, which turns scroll_, visible_width_ and strip_left_ into a window and a face rectangle
 * for each button. Clicks and list choices arrive in OnCommand, which selects or scrolls and tells
 * the parent by a posted notice. Close requests are only passed on to the parent, which decides
 * whether to call RemoveTab.
 */
#include "console/toolkit/selectors/tab_control.h"

#include <cstdint>

#include "console/toolkit/core/container_support.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {

// Children with these names are not built as children: they are kept as the descriptions from
// which InsertTab makes each tab's button and its close part.
const wchar_t tab_template_name[] = L"tab_button";
const wchar_t close_template_name[] = L"close_tab_button";
// The selected tab's entry stands out (the menu draws it bold).
constexpr uint32_t menu_entry_selected = 0x80000;

// Compares as unsigned, so a negative number counts as very large: below(-5, 100) is false.
bool below(int a, int b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

// Takes the two templates out of a description's children; the rest stay, renumbered in order.
CParamBag without_templates(const CParamBag& description, CParamBag& tab_template, CParamBag& close_template) {
  const CParamBag list = description.Get(keys::children).GetBag();
  CParamBag rest;
  // Counts the children that stay, so their numbers run on without gaps: if 1 and 3 are templates,
  // 2 and 4 become 1 and 2.
  int n = 0;
  const int count = static_cast<int>(list.GetCount());
  for (int i = 1; i <= count; ++i) {
    const CParamValue value = list.Get(i);
    const CParamBag child = value.GetBag();
    const std::wstring name = child.Get(keys::name).GetWString();
    // A template missing from the description leaves the caller's bag as it was, so re-applying a
    // description without templates keeps the earlier ones.
    if (name == tab_template_name)
      tab_template = child;
    else if (name == close_template_name)
      close_template = child;
    else
      rest.Set(CParamValue(++n, child.Serialize()));
  }
  CParamBag stored = description;
  stored.Set(CParamValue(keys::children, rest.Serialize()));
  return stored;
}

}  // namespace

CTabCtrlExTS::CTabCtrlExTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator)
    : CContainerWndTS(parent) {
  // The templates are taken out before any child is built. The container's part of Create runs
  // later, from OnCreate, when there is a window to hold the children.
  creator_ = creator;
  description_ = without_templates(description, tab_template_, close_template_);
  CObjectWndTS::Create(description_, TRUE);
}

CTabCtrlExTS::~CTabCtrlExTS() {
  // The menu was made with this window as its owner, so it goes first.
  if (list_menu_) list_menu_->Destroy();
  list_menu_.reset();
  DestroyElementWindow();
}

HWND CTabCtrlExTS::CreateTabWindow(HWND parent) {
  return CWindowImpl::Create(parent, RECT{0, 0, 0, 0}, nullptr, 0, 0, 0);
}

// With init_base FALSE this does nothing.
void CTabCtrlExTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CContainerWndTS::Create(description, TRUE);
}

// Tabs added from now on use the new templates. Existing buttons keep their look, but Place takes
// their vertical offsets from the new tab template.
void CTabCtrlExTS::ApplyDescription(const CParamBag& description) {
  // Only the description's own children are re-applied: the tab buttons stay (see KeptThroughReapply).
  description_ = without_templates(description, tab_template_, close_template_);
  CContainerWndTS::ApplyDescription(description_);
  LayoutAgain();
}

bool CTabCtrlExTS::KeptThroughReapply(IObjectTS* child) const { return dynamic_cast<CTabButtonTS*>(child) != nullptr; }

void CTabCtrlExTS::Enable(BOOL enable) {
  for (IObjectTS* child : children_.sequence()) child->Enable(enable);
}

CTabButtonTS* CTabCtrlExTS::button_of(const std::wstring& key) const {
  auto it = tabs_.find(key);
  return it == tabs_.end() ? nullptr : it->second.button;
}

int CTabCtrlExTS::TotalWidth() const {
  int total = 0;
  for (const std::wstring& key : order_)
    if (auto it = tabs_.find(key); it != tabs_.end()) total += it->second.width;
  return total;
}

// Lays out the strip between the scroll buttons, cutting tabs at both ends. Needs the three
// buttons looked up here; if one is missing, nothing is placed.
void CTabCtrlExTS::Place(const RECT& parent_rect, BOOL force) {
  auto* left = dynamic_cast<CButtonTS*>(FindChild(L"left_tab_button"));
  auto* right = dynamic_cast<CButtonTS*>(FindChild(L"right_tab_button"));
  auto* list = dynamic_cast<CButtonTS*>(FindChild(L"down_tab_button"));
  if (!left || !right || !list) return;
  // The strip ends where the right scroll button begins or, while that is hidden, where the list
  // button begins.
  CButtonTS* reference = right->IsVisible() ? right : list;
  visible_width_ = reference->GetPlacedRect().left - strip_left_;
  const int total = TotalWidth();
  if (below(visible_width_, total)) {
    if (!left->IsVisible() || !right->IsVisible()) {
      left->Show(TRUE);
      right->Show(TRUE);
      // The scroll buttons need rectangles of their own before the strip can be measured between
      // them.
      CContainerWndTS::Place(parent_rect, force);
      const RECT host = GetHostRect();
      left->Place(host, FALSE);
      right->Place(host, FALSE);
      strip_left_ = left->GetPlacedRect().right;
      const int old_width = visible_width_;
      visible_width_ = right->GetPlacedRect().left - strip_left_;
      // Keeps the right edge of the view on the same tab position when the strip gets narrower:
      // scroll 40 with width 410 becomes 100 with 350, and both end at 450.
      if (anchored_right_) scroll_ += old_width - visible_width_;
    }
  } else {
    left->Show(FALSE);
    right->Show(FALSE);
    strip_left_ = 0;
  }
  left->Enable(scroll_ != 0);
  right->Enable(below(scroll_ + visible_width_, total));
  // Leaves no gap after the last tab: with scroll 150 and width 350, a total that fell to 400
  // gives scroll 50. A total of 300 gives -50, which the next line raises to 0, so the order of
  // the two matters.
  if (scroll_ > 0 && total - scroll_ < visible_width_) scroll_ = total - visible_width_;
  if (scroll_ < 0) scroll_ = 0;
  const rect32 t = tab_template_.Get(keys::offsets).GetRect();
  int x = 0;
  for (const std::wstring& key : order_) {
    auto it = tabs_.find(key);
    if (it == tabs_.end()) continue;
    const int width = it->second.width;
    CTabButtonTS* button = it->second.button;
    // A tab is shown if any part of it lies in the view. At scroll 150 with tabs of 100, the first
    // (0 to 100) is hidden and the second (100 to 200) is partly shown.
    if (below(scroll_, x + width) && below(x, scroll_ + visible_width_)) {
      const int d = x - scroll_;
      // The face keeps the full width even when the window is cut, and a negative left edge makes
      // the button paint only its right part.
      button->SetFaceRect(RECT{d, t.top, d + width, t.bottom});
      int at = strip_left_ + d, w = width;
      // For the second tab in that example d is -50, so the window starts at the strip's edge and
      // is 50 wide.
      if (at < strip_left_) w += d, at = strip_left_;
      if (at + w > strip_left_ + visible_width_) w = strip_left_ + visible_width_ - at;
      // The third value is the width, not the right edge.
      button->SetOffsets(RECT{at, t.top, w, t.bottom});
      button->Show(TRUE);
    } else {
      button->Show(FALSE);
    }
    // Hidden tabs take up their width as well, so positions do not depend on the scroll.
    x += width;
  }
  CContainerWndTS::Place(parent_rect, force);
  // The container lays its children out only when its own rectangle changed; the tabs moved in any case.
  Relayout();
}

void CTabCtrlExTS::LayoutAgain() {
  if (parent_ && m_hWnd) Place(parent_->GetHostRect(), FALSE);
}

void CTabCtrlExTS::RedrawStrip() {
  // The parent lays out first, so that the immediate repaint below shows the tabs in their new
  // places.
  if (parent_) parent_->Relayout();
  if (!m_hWnd) return;
  ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Hands out returned numbers before new ones, the longest waiting first. False means that the
// range is used up.
bool CTabCtrlExTS::TakeControlId(int& id) {
  if (!free_ids_.empty()) {
    id = free_ids_.front();
    free_ids_.pop_front();
    return true;
  }
  if (next_id_ > tab_last_id) return false;  // the next numbers belong to the scroll and list buttons
  id = next_id_++;
  return true;
}

// Answers the position taken, or -1 if there is no window, the key exists already, the identifiers
// have run out or the button could not be made. An index below 0 means the front, and one past the
// end appends: index 7 with three tabs gives 3.
int CTabCtrlExTS::InsertTab(const std::wstring& key, const std::wstring& text, const std::wstring& icon, int index) {
  if (index < 0) index = 0;
  if (!m_hWnd || tabs_.count(key)) return -1;
  int id = 0;
  if (!TakeControlId(id)) return -1;
  CParamBag description = tab_template_;
  // The counter never goes back, so a button's name stays unique even when its control identifier
  // is reused.
  description.Set(CParamValue(keys::name, GetName() + L"_" + std::to_wstring(name_counter_++)));
  description.Set(CParamValue(keys::control_id, static_cast<int32_t>(id)));
  auto* button = new CTabButtonTS(this, description, close_template_);
  button->CreateCtrlWindow(m_hWnd, nullptr, nullptr, 0, 0, 0, nullptr);
  // On failure the button is in no list yet, so it is deleted here, and its identifier goes to the
  // front to be the next one used.
  if (!button->m_hWnd || !children_.insert(button)) {
    delete button;
    free_ids_.push_front(id);
    return -1;
  }
  tabs_[key] = TabItem{text, icon, button, default_width_};
  int position = index;
  if (index < static_cast<int>(order_.size())) {
    order_.insert(order_.begin() + index, key);
  } else {
    order_.push_back(key);
    position = static_cast<int>(order_.size()) - 1;
  }
  RegisterObject(button);
  // The new button still shows the template's caption and icon until this has run.
  UpdateTabFaces();
  LayoutAgain();
  return position;
}

int CTabCtrlExTS::AppendTab(const std::wstring& key, const std::wstring& text, const std::wstring& icon) {
  return InsertTab(key, text, icon, static_cast<int>(order_.size()));
}

void CTabCtrlExTS::RemoveTab(const std::wstring& key) {
  auto it = tabs_.find(key);
  if (it == tabs_.end()) return;
  CTabButtonTS* button = it->second.button;
  // The identifier is read while the button lives, and the button leaves the child list and the
  // registration before it is deleted, so neither keeps a dangling pointer.
  free_ids_.push_back(button->GetCtrlId());
  children_.erase(button);
  WithdrawRegistration(this, button);
  delete button;
  // The key is compared again below, so callers must not pass a reference to the string stored in
  // this map.
  tabs_.erase(it);
  for (auto o = order_.begin(); o != order_.end(); ++o)
    if (*o == key) {
      order_.erase(o);
      break;
    }
  // A selection naming a removed tab would be reported to the parent with the next click elsewhere.
  if (selected_ == key) selected_.clear();
  LayoutAgain();
}

void CTabCtrlExTS::SetTabText(const std::wstring& key, const std::wstring& text) {
  if (auto it = tabs_.find(key); it != tabs_.end()) it->second.text = text;
  UpdateTabFaces();
  LayoutAgain();
}

void CTabCtrlExTS::SetTabIcon(const std::wstring& key, const std::wstring& icon) {
  if (auto it = tabs_.find(key); it != tabs_.end()) it->second.icon = icon;
  UpdateTabFaces();
  LayoutAgain();
}

// Writes text and icon into both the checked and the unchecked side of every tab. A template
// without a caption or a "tab_icon" picture is simply skipped.
void CTabCtrlExTS::UpdateTabFaces() {
  for (auto& [key, tab] : tabs_) {
    for (BOOL checked : {FALSE, TRUE}) {
      CBtnCheckState& side = tab.button->side(checked);
      if (CTextTS* caption = side.caption()) caption->SetText(tab.text);
      for (int state : {1, 2, 4, 8})
        if (CPictureTS* icon = side.GetStateImage(state, L"tab_icon")) icon->SetPath(tab.icon);
    }
  }
}

void CTabCtrlExTS::SelectTab(const std::wstring& key) {
  for (auto& [k, tab] : tabs_) tab.button->SetCheck(FALSE);
  // x adds up the widths before the tab and so becomes its left edge in the unscrolled strip.
  int x = 0, w = default_width_;
  bool found = false;
  for (const std::wstring& k : order_) {
    auto it = tabs_.find(k);
    if (it == tabs_.end()) continue;
    if (k == key) {
      it->second.button->SetCheck(TRUE);
      selected_ = key;
      w = it->second.width;
      found = true;
      break;
    }
    x += it->second.width;
  }
  (void)found;
  // Scrolls only as far as needed. A tab cut on the left is aligned to the left edge; one cut on
  // the right to the right edge: x 400, width 100 and a view of 350 give scroll 150.
  // anchored_right_ records which edge was used, for Place.
  if (x < scroll_) {
    anchored_right_ = false;
    scroll_ = x;
  } else if (scroll_ + visible_width_ < x + w) {
    anchored_right_ = true;
    scroll_ = x + w - visible_width_;
  }
  RedrawStrip();
}

void CTabCtrlExTS::ScrollLeft() {
  int x = 0;
  for (const std::wstring& k : order_) {
    auto it = tabs_.find(k);
    if (it == tabs_.end()) continue;
    // Equality stops here too, so a strip already aligned to a tab still moves by a whole one.
    // With tabs of 100, scroll 150 goes to 100, and the next click goes to 0.
    if (x + it->second.width >= scroll_) break;
    x += it->second.width;
  }
  scroll_ = x;
  anchored_right_ = false;
}

void CTabCtrlExTS::ScrollRight() {
  int s = 0;
  bool found = false;
  for (const std::wstring& k : order_) {
    auto it = tabs_.find(k);
    if (it == tabs_.end()) continue;
    s += it->second.width;
    // Looks for the first tab that ends beyond the view. With tabs of 100 and a view of 350,
    // scroll 0 becomes 50, since the fourth tab ends at 400.
    if (s - scroll_ > visible_width_) {
      found = true;
      break;
    }
  }
  scroll_ = (found ? s : TotalWidth()) - visible_width_;
  anchored_right_ = true;
}

void CTabCtrlExTS::ShowTabList() {
  CParamBag items;
  int i = 0;
  for (const std::wstring& k : order_) {
    auto it = tabs_.find(k);
    if (it == tabs_.end()) continue;
    // Each entry owns a block of eight numbers: the second tab has its identifier at 9, its text
    // at 10, its icon at 12 and its mark at 15.
    const int base = 8 * i;
    // The button's own identifier: a number by display position names another tab once one was removed.
    items.Set(CParamValue(base + 1, static_cast<int32_t>(it->second.button->GetCtrlId())));
    items.Set(CParamValue(base + 2, it->second.text));
    items.Set(CParamValue(base + 4, it->second.icon));
    if (k == selected_) items.Set(CParamValue(base + 7, menu_entry_selected));
    ++i;
  }
  CParamBag menu(menu_bag_popup);
  menu.Set(CParamValue(1, std::wstring(L"popup_menu")));
  menu.Set(CParamValue(2, static_cast<int32_t>(32000)));
  menu.Set(CParamValue(3, static_cast<int32_t>(i)));
  menu.Set(CParamValue(4, items.Serialize()));
  if (list_menu_) list_menu_->Destroy();
  IPLSEngine* root = parent_ ? parent_->GetRootContext() : nullptr;
  list_menu_ = std::make_unique<CSkinPopupMenu>(root, m_hWnd, menu, true);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ::SetForegroundWindow(m_hWnd);
  // The menu runs its own message loop, in which this control may be destroyed. The handle is
  // therefore kept in a local and tested before any member is touched again.
  HWND self = m_hWnd;
  list_menu_->Track(TPM_RIGHTBUTTON, cursor.x, cursor.y, self, nullptr);
  if (!::IsWindow(self)) return;
  if (list_menu_) list_menu_->Destroy();
  list_menu_.reset();
}

LRESULT CTabCtrlExTS::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  Create(description_, TRUE);
  // Without this style the child windows are not cut out of the strip's own painting, so its
  // picture also covers the area of the buttons.
  const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG>(WS_CLIPCHILDREN));
  handled = FALSE;
  return 0;
}

LRESULT CTabCtrlExTS::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc) PaintRegion(dc, 0, 0, FALSE);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CTabCtrlExTS::OnCloseRequest(UINT, WPARAM wParam, LPARAM, BOOL&) {
  for (const auto& [key, tab] : tabs_)
    if (tab.button->GetCtrlId() == static_cast<int>(wParam)) {
      const std::wstring copy = key;  // the parent may remove the tab while it reads the key
      ::SendMessageW(::GetParent(m_hWnd), WM_TAB_CLOSE, 0, reinterpret_cast<LPARAM>(copy.c_str()));
      // Leaves the loop at once, because the parent may have erased this entry during the call and
      // the iterator would be invalid.
      break;
    }
  return 0;
}

LRESULT CTabCtrlExTS::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  // Any notification code is accepted here, so an entry chosen in the tab list, which carries the
  // button's identifier, takes the same path as a click on the tab.
  if (id >= tab_first_id && id <= tab_last_id) {
    std::wstring chosen;
    for (auto& [key, tab] : tabs_) {
      if (tab.button->GetCtrlId() == id)
        chosen = key;
      else
        tab.button->SetCheck(FALSE);
    }
    if (!chosen.empty()) {
      tabs_[chosen].button->SetCheck(TRUE);
      SelectTab(chosen);
    }
    // The parent hears of it once the button's own click handling has returned: a parent that removes the
    // tab in answer would otherwise delete the button under its handler.
    ::PostMessageW(m_hWnd, tab_selected_notice, 0, 0);
    return 0;
  }
  if (code == BN_CLICKED && (id == tab_left_id || id == tab_right_id)) {
    if (id == tab_left_id)
      ScrollLeft();
    else
      ScrollRight();
    // The scroll methods only change scroll_; the tabs move when the strip is laid out again here.
    RedrawStrip();
    return 0;
  }
  if (code == BN_CLICKED && id == tab_list_id) {
    ShowTabList();
    return 0;
  }
  handled = FALSE;
  return 0;
}

IObjectTS* MakeTabControl(IContainerTS* parent, const CParamBag& description) {
  // The control is returned even if its window could not be made; InsertTab then answers -1.
  auto* tabs = new CTabCtrlExTS(parent, description, nullptr);
  tabs->CreateTabWindow(parent ? parent->GetHwnd() : nullptr);
  return tabs;
}

LRESULT CTabCtrlExTS::OnSelectedNotice(UINT, WPARAM, LPARAM, BOOL&) {
  // The selection is read when the notice is handled, not when it was posted, so the parent gets
  // the latest one, or an empty key if that tab is gone. The copy stays valid if the parent
  // changes the selection during the call.
  const std::wstring copy = selected_;
  ::SendMessageW(::GetParent(m_hWnd), WM_TAB_SELECTED, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  return 0;
}

}  // namespace pls
