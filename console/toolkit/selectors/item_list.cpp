/*
 * Builds a vertical list of panes from a template, shows one page of them between optional scroll
 * buttons, and reports clicks on buttons inside the panes to the parent window. The children start
 * with the fixed ones, counted by fixed_, and the items follow; table_ ties each item's name to
 * its caller's key. UpdateLayout computes the page, scrolling and arrow keys move position_, and
 * UpdateVisibleItems puts both into effect. A click is queued and posted to the list itself before
 * the parent hears of it, and a parent that declines it gets the command replayed the usual way.
 */
#include "console/toolkit/selectors/item_list.h"

#include <algorithm>
#include <cstdint>

#include "console/toolkit/core/container_support.h"
#include "console/toolkit/selectors/selector_keys.h"

namespace pls {

namespace keys = toolkit_keys;

namespace {
// A description gets scrolling by giving children these names. Both are optional, and a child so
// named that is not a CButtonTS counts as absent.
const wchar_t up_button_name[] = L"up_button";
const wchar_t down_button_name[] = L"down_button";

// The height a button adds to the list: its offsets' fourth value, when it is there and a button.
int button_height(IContainerTS* list, const wchar_t* name) {
  IObjectTS* element = list->FindChild(name);
  if (!dynamic_cast<CButtonTS*>(element)) return 0;
  return element->GetOffsets().bottom;
}
}  // namespace

CListObjectsTS::CListObjectsTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description)
    : CChildDlgTS(parent, root, description, nullptr) {}

CListObjectsTS::~CListObjectsTS() {
  // Deleted while its window lives: the loop must not offer messages to a filter that is gone.
  LeaveLoop();
  table_.clear();
}

void CListObjectsTS::JoinLoop() {
  // joined_ keeps registration and removal paired, so repeated calls add the filter once.
  if (!loop_ || joined_) return;
  loop_->AddMessageFilter(this);
  loop_->AddIdleHandler(this);
  joined_ = true;
}

void CListObjectsTS::LeaveLoop() {
  // Runs on WM_DESTROY and again in the destructor; the flag turns the second call into nothing.
  if (!loop_ || !joined_) return;
  loop_->RemoveMessageFilter(this);
  loop_->RemoveIdleHandler(this);
  joined_ = false;
}

// A list named "menu" gives its item 5 the name "menu_list_item5".
std::wstring CListObjectsTS::ItemName(int number) { return GetName() + L"_list_item" + std::to_wstring(number); }

int CListObjectsTS::ItemHeight() const { return template_.Get(keys::offsets).GetRect().bottom; }

// Makes one item and hangs it below the previous one. Name and identifier set here override what
// the description holds. False means nothing was added, and an element that was created but
// refused is deleted here, since no container owns it.
bool CListObjectsTS::MakeItem(CParamBag& description, int key) {
  description.Set(CParamValue(keys::name, ItemName(next_number_)));
  description.Set(CParamValue(keys::control_id, static_cast<int32_t>(next_number_)));
  ++next_number_;  // used up whether or not the item is made
  ChildCreator creator = GetDefaultChildCreator();
  IObjectTS* element = creator ? creator(this, description) : nullptr;
  if (!element) return false;
  // An item's name or key taken already would leave two records for one element: it is not added.
  const bool key_taken = std::any_of(table_.begin(), table_.end(), [&](const Item& i) { return i.key == key; });
  if (key_taken || !children_.insert(element)) {
    delete element;
    return false;
  }
  // Items form a chain in which each depends on the one before it. RemoveItem has to close the gap
  // when a link of this chain goes.
  element->SetDependAlign(depend_top);
  element->SetDependId(previous_);
  previous_ = element->GetName();
  table_.push_back(Item{element->GetName(), key});
  return true;
}

void CListObjectsTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CChildDlgTS::Create(description, TRUE);
  template_ = description_.Get(item_list_template).GetBag();
  // Starts the chain at the up button, so the first item is placed below it.
  if (dynamic_cast<CButtonTS*>(FindChild(up_button_name))) previous_ = up_button_name;
  hover_focus_ = TRUE;
  // Counted before the first item is made: children from this index on are items.
  fixed_ = GetChildCount();
  page_size_ = 1;
  const CParamBag items = description_.Get(item_list_items).GetBag();
  const int n = static_cast<int>(items.GetCount());
  // Positions in the bag start at 1. In each entry, value 1 is the item's key and value 2 its full
  // description, used without the template.
  for (int i = 1; i <= n; ++i) {
    const CParamBag entry = items.Get(i).GetBag();
    CParamBag item = entry.Get(2).GetBag();
    MakeItem(item, entry.Get(1).GetInt());
  }
  ModifyState(state_transparent, 0);
  // Without WS_EX_CONTROLPARENT, the parent dialog's Tab handling does not step into the list's
  // children.
  if (m_hWnd) {
    ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_CLIPSIBLINGS);
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                     ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_CONTROLPARENT));
  }
}

// Items come from the item list and AddItem rather than from the described children, so they are
// named here as the ones to keep.
bool CListObjectsTS::KeptThroughReapply(IObjectTS* child) const {
  return std::any_of(table_.begin(), table_.end(), [&](const Item& i) { return i.name == child->GetName(); });
}

void CListObjectsTS::ApplyDescription(const CParamBag& description) {
  CChildDlgTS::ApplyDescription(description);
  template_ = description_.Get(item_list_template).GetBag();
  // The children the description made went after the items: the items move back to the end, where the
  // scrolling and the item count look for them.
  std::vector<IObjectTS*> items;
  // Collected in table order, so the items keep their sequence when they are put back.
  for (const Item& item : table_)
    if (IObjectTS* element = children_.find(item.name)) items.push_back(element);
  for (IObjectTS* element : items) children_.erase(element);
  // Must be counted while the items are out. With 3 described children and 4 items this gives 3,
  // and the items then return as children 3 to 6.
  fixed_ = GetChildCount();
  for (IObjectTS* element : items) children_.insert(element);
}

void CListObjectsTS::AddItem(void* user_value, int key) {
  // Works on a copy, so what the callback fills in for one item does not show up in the next.
  CParamBag description = template_;
  if (fill_) {
    // The callback sees the name and identifier the item will have.
    description.Set(CParamValue(keys::name, ItemName(next_number_)));
    description.Set(CParamValue(keys::control_id, static_cast<int32_t>(next_number_)));
    fill_(description, user_value);
  }
  // MakeItem sets name and identifier again, so changes the callback makes to those two have no
  // effect. A key already in use adds nothing but still uses up a number.
  MakeItem(description, key);
}

IObjectTS* CListObjectsTS::ItemElement(int key) {
  for (const Item& item : table_)
    if (item.key == key) return FindChild(item.name);
  return nullptr;
}

void CListObjectsTS::RemoveItem(int key) {
  auto it = std::find_if(table_.begin(), table_.end(), [&](const Item& i) { return i.key == key; });
  if (it == table_.end()) return;
  const std::wstring name = it->name;
  IObjectTS* element = FindChild(name);
  // Read before the removal, while the element still exists. With A, B, C and B removed, C now
  // depends on A.
  const std::wstring above = element ? element->GetDependId() : std::wstring();
  // The item that stood below the removed one now stands below the removed one's predecessor, or items
  // would be placed against an element that is gone and overlap.
  for (IObjectTS* child : children_.sequence())
    if (child != element && child->GetDependId() == name) child->SetDependId(above);
  // If the last item goes, the next one added must hang on the item above it.
  if (previous_ == name) previous_ = above;
  RemoveChild(name, TRUE);
  table_.erase(it);
}

void CListObjectsTS::ClearItems() {
  for (const Item& item : table_) RemoveChild(item.name, TRUE);
  table_.clear();
  // Numbering can restart because no item is left whose name could be taken.
  next_number_ = item_list_first_number;
  previous_.clear();
  if (dynamic_cast<CButtonTS*>(FindChild(up_button_name))) previous_ = up_button_name;
}

// The bag holds the key at 1, the check state at 2 and the enabled state at 3. The pane's first
// child must be the button; with any other layout, or an unknown key, nothing happens.
void CListObjectsTS::SetItemState(const CParamBag& bag) {
  auto* pane = dynamic_cast<IContainerTS*>(ItemElement(bag.Get(1).GetInt()));
  if (!pane || pane->GetChildCount() < 1) return;
  auto* button = dynamic_cast<CButtonTS*>(pane->GetChildAt(0));
  if (!button) return;
  button->SetCheck(bag.Get(2).GetInt() != 0);
  button->Enable(bag.Get(3).GetInt() != 0);
}

// Reads the key at 1 and writes to the same positions SetItemState reads. If the item or its
// button is not found, the bag stays as it was.
void CListObjectsTS::GetItemState(CParamBag& bag) {
  auto* pane = dynamic_cast<IContainerTS*>(ItemElement(bag.Get(1).GetInt()));
  if (!pane || pane->GetChildCount() < 1) return;
  auto* button = dynamic_cast<CButtonTS*>(pane->GetChildAt(0));
  if (!button) return;
  bag.Set(CParamValue(2, static_cast<int32_t>(button->GetCheck() ? 1 : 0)));
  bag.Set(CParamValue(3, static_cast<int32_t>(button->IsEnabled() ? 1 : 0)));
}

// Puts two captions into the first child of an item description. The nested bags are worked on as
// copies, so each change is written back outwards: caption into button, button into children,
// children into the item. Leaving out one step would lose the text.
void CListObjectsTS::FillItemTemplate(CParamBag& item_description, const CParamBag& data) {
  CParamBag children = item_description.Get(keys::children).GetBag();
  const CParamValue first = children.Get(1);
  if (first.GetKey() == -1) return;
  CParamBag button = first.GetBag();
  const std::wstring uncheck = data.Get(1).GetWString(), check = data.Get(2).GetWString();
  auto put_caption = [&](int side_key, const std::wstring& text) {
    // An empty text keeps the caption the template already has.
    if (text.empty()) return;
    CParamBag caption = button.Get(side_key).GetBag();
    caption.Set(CParamValue(keys::text, text));
    button.Set(CParamValue(side_key, caption.Serialize()));
  };
  put_caption(keys::button_uncheck_side, uncheck);
  put_caption(keys::button_check_side, check);
  children.Set(CParamValue(1, button.Serialize()));
  item_description.Set(CParamValue(keys::children, children.Serialize()));
}

// Redrawing is switched off while items are shown and hidden, so the steps in between are not
// painted.
void CListObjectsTS::UpdateVisibleItems(BOOL redraw) {
  ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
  const int count = GetChildCount();
  for (int i = fixed_; i < count; ++i) {
    // With fixed_ = 2, position_ = 3 and page_size_ = 4, children 5 to 8 are shown.
    const bool shown = i >= fixed_ + position_ && i < fixed_ + position_ + page_size_;
    GetChildAt(i)->Show(shown ? TRUE : FALSE);
  }
  Relayout();
  ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
  if (redraw) {
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    ::UpdateWindow(m_hWnd);
  }
}

// Fits the list into the space between its own top and the bottom of the parent's client area,
// starting again at the first item. Both edges are taken in screen coordinates so they can be
// subtracted. The list's own items are laid out before the parent is asked to place the list at
// its new height.
void CListObjectsTS::UpdateLayout() {
  position_ = 0;
  RECT parent_client{};
  HWND parent_window = ::GetParent(m_hWnd);
  ::GetClientRect(parent_window, &parent_client);
  POINT bottom_right{parent_client.right, parent_client.bottom};
  ::ClientToScreen(parent_window, &bottom_right);
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const int up = button_height(this, up_button_name), down = button_height(this, down_button_name);
  const int item_height = ItemHeight();
  const int frame = (GetState() & state_border) ? 2 * ::GetSystemMetrics(SM_CYDLGFRAME) : 0;
  // Skins are untrusted: a height of 0 or below keeps the page size, and the room is computed in 64 bits.
  if (item_height > 0) {
    // For a bottom of 600, a top of 200, a frame of 6, buttons of 16 each and items of 40, the
    // room is 362 and the page 9. Twelve items then scroll at a height of 6 + 360 + 32 = 398,
    // while five need 206 and hide the buttons. Negative room gives a page of 0.
    const int64_t room = static_cast<int64_t>(bottom_right.y) - frame - own.top - up - down;
    page_size_ = static_cast<int>(std::clamp<int64_t>(room / item_height, 0, INT32_MAX));
  }
  const int items = ItemCount();
  int64_t height;
  const bool scrolling = page_size_ < items;
  if (scrolling)
    height = static_cast<int64_t>(frame) + static_cast<int64_t>(page_size_) * item_height + up + down;
  else
    height = static_cast<int64_t>(items) * item_height + frame;
  for (const wchar_t* name : {up_button_name, down_button_name})
    if (IObjectTS* button = FindChild(name)) button->Show(scrolling ? TRUE : FALSE);
  RECT offsets = GetOffsets();
  offsets.bottom = static_cast<LONG>(std::clamp<int64_t>(height, INT16_MIN, INT16_MAX));
  SetOffsets(offsets);
  UpdateVisibleItems(FALSE);
  if (parent_) parent_->Relayout();
}

void CListObjectsTS::ScrollUp() {
  const int now = std::max(position_ - 1, 0);
  if (now == position_) return;
  position_ = now;
  UpdateVisibleItems(TRUE);
}

void CListObjectsTS::ScrollDown() {
  // With 12 items and a page of 9 the last position is 3. If all items fit, the difference is zero
  // or negative and max keeps the position at 0.
  const int now = std::max(std::min(position_ + 1, ItemCount() - page_size_), 0);
  if (now == position_) return;
  position_ = now;
  UpdateVisibleItems(TRUE);
}

HWND CListObjectsTS::ScrollButtonWindow(const wchar_t* name) {
  IObjectTS* element = FindChild(name);
  return dynamic_cast<CButtonTS*>(element) ? element->GetHwnd() : nullptr;
}

bool CListObjectsTS::IsScrollButton(HWND h) {
  // A missing scroll button is no scroll button at all.
  if (!h) return false;
  return h == ScrollButtonWindow(up_button_name) || h == ScrollButtonWindow(down_button_name);
}

// Looks one level down, through children that are containers themselves. A fixed child can be such
// a container too, so a caller that needs an item must look the pane up in table_.
CButtonTS* CListObjectsTS::ButtonInPanes(HWND h, IObjectTS** pane) {
  for (IObjectTS* child : children_.sequence()) {
    auto* container = dynamic_cast<IContainerTS*>(child);
    if (!container) continue;
    if (auto* button = dynamic_cast<CButtonTS*>(container->FindChildByHwnd(h))) {
      if (pane) *pane = child;
      return button;
    }
  }
  return nullptr;
}

void CListObjectsTS::ArrowKey(bool down) {
  // Otherwise an item that appears under a resting mouse could take the focus back from the
  // keyboard. Real mouse movement turns it on again.
  hover_focus_ = FALSE;
  const BOOL backwards = down ? FALSE : TRUE;
  auto next_of = [&](HWND from) { return ::GetNextDlgTabItem(m_hWnd, from, backwards); };
  HWND focus = ::GetFocus();
  if (IsScrollButton(focus)) {
    HWND next = next_of(focus);
    // Both scroll buttons can be neighbours in tab order, so a second step may be needed to reach
    // an item.
    if (IsScrollButton(next)) next = next_of(next);
    if (next) ::SetFocus(next);
    return;
  }
  HWND next = next_of(focus);
  if (!IsScrollButton(next)) {
    if (next) ::SetFocus(next);
    return;
  }
  // The focus is on the last (first) item shown: scroll by one, or round to the other end.
  const int last = std::max(ItemCount() - page_size_, 0);
  bool wrapped = false;
  if (down) {
    position_ += 1;
    if (position_ > last) position_ = 0, wrapped = true;
  } else {
    position_ -= 1;
    if (position_ < 0) position_ = last, wrapped = true;
  }
  UpdateVisibleItems(TRUE);
  // Done after the update because GetNextDlgTabItem passes over hidden windows. After a wrap the
  // old focus may be hidden, so the search starts from the scroll button instead. The loop below
  // steps over at most two buttons.
  HWND target = next_of(wrapped ? next : focus);
  for (int i = 0; i < 2 && IsScrollButton(target); ++i) target = next_of(target);
  if (target) ::SetFocus(target);
}

// As a loop filter this sees messages for other windows too, which is how a popup list notices a
// click outside itself. TRUE swallows a message, and FALSE lets it go on.
BOOL CListObjectsTS::PreTranslateMessage(MSG* msg) {
  HWND self = m_hWnd;
  if (!msg || !self || !::IsWindow(self)) return FALSE;
  const bool inside = msg->hwnd == self || ::IsChild(self, msg->hwnd);
  const bool popup = (GetState() & item_list_popup) != 0;
  if (popup && ::IsWindowVisible(self) && !inside &&
      (msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONDBLCLK || msg->message == WM_RBUTTONDOWN ||
       msg->message == WM_RBUTTONDBLCLK)) {
    Show(FALSE);
    return FALSE;  // the click goes on to the window it was meant for
  }
  if (!inside) return CChildDlgTS::PreTranslateMessage(msg);
  if (msg->message == WM_MOUSEMOVE) {
    const POINT p{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
    // Windows can send WM_MOUSEMOVE without movement, for instance when the window under the
    // pointer changes, so just a new position counts as the user's hand.
    if (p.x != last_mouse_.x || p.y != last_mouse_.y) hover_focus_ = TRUE;
    last_mouse_ = p;
    return CChildDlgTS::PreTranslateMessage(msg);
  }
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE && popup) {
      Show(FALSE);
      return FALSE;
    }
    if (msg->wParam == VK_DOWN || msg->wParam == VK_UP) {
      ArrowKey(msg->wParam == VK_DOWN);
      // Swallowed, so the dialog's own arrow handling does not move the focus a second time.
      return TRUE;
    }
  }
  return CChildDlgTS::PreTranslateMessage(msg);
}

LRESULT CListObjectsTS::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  JoinLoop();
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_CLIPSIBLINGS);
  handled = FALSE;
  return 0;
}

LRESULT CListObjectsTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  LeaveLoop();
  handled = FALSE;
  return 0;
}

LRESULT CListObjectsTS::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (GetState() & item_list_popup) ::SetTimer(m_hWnd, item_list_focus_timer, 100, nullptr);
  handled = FALSE;
  return 0;
}

LRESULT CListObjectsTS::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wParam) {
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
    hover_focus_ = TRUE;
    // Measured anew on each showing, since the parent's size or the number of items may have
    // changed while the list was hidden.
    UpdateLayout();
    ::PostMessageW(m_hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(::GetFocus()), 0);
  } else {
    ::KillTimer(m_hWnd, item_list_focus_timer);
    if (GetState() & item_list_notify_hidden)
      ::PostMessageW(::GetParent(m_hWnd), WM_LIST_HIDDEN, static_cast<WPARAM>(GetCtrlId()), 0);
  }
  return 0;
}

LRESULT CListObjectsTS::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  // A high word of 0 is a button click. A replayed command passes through here untouched, or it
  // would be queued again without end.
  if (replaying_ || HIWORD(wParam) != 0) return 0;
  const int id = LOWORD(wParam);
  if (id == item_list_up_id) {
    ScrollUp();
    return 0;
  }
  if (id == item_list_down_id) {
    ScrollDown();
    return 0;
  }
  IObjectTS* pane = nullptr;
  CButtonTS* button = ButtonInPanes(reinterpret_cast<HWND>(lParam), &pane);
  if (!button) return 0;
  auto it = std::find_if(table_.begin(), table_.end(), [&](const Item& i) { return i.name == pane->GetName(); });
  // A container that is not an item has no key to report, so its commands take their usual way.
  if (it == table_.end()) return 0;
  // Key and button name are copied, because the item may be removed before the posted message is
  // handled. Posting also lets the button finish its own click first.
  clicks_.push_back(Click{wParam, lParam, it->key, button->GetName()});
  ::PostMessageW(m_hWnd, item_list_click_message, 0, 0);
  handled = TRUE;
  return 0;
}

LRESULT CListObjectsTS::OnItemClicked(UINT, WPARAM, LPARAM, BOOL&) {
  if (clicks_.empty()) return 0;
  const Click click = clicks_.front();
  // Taken out before the send, since the parent may handle further messages, including another
  // posted click, before it answers.
  clicks_.pop_front();
  CParamBag bag;
  // The bag carries the list's name at 1, the item's key at 2 and the button's name at 3. It lives
  // on this stack, so the parent can use it just during the call.
  bag.Set(CParamValue(1, GetName()));
  bag.Set(CParamValue(2, static_cast<int32_t>(click.key)));
  bag.Set(CParamValue(3, click.button_name));
  // Kept in a local because the parent may destroy the list while answering. No member is touched
  // afterwards until IsWindow has confirmed the handle, and the flag is reset under the same
  // condition.
  HWND self = m_hWnd;
  const LRESULT answer = ::SendMessageW(::GetParent(self), WM_LIST_ITEM_CLICKED, static_cast<WPARAM>(GetCtrlId()),
                                        reinterpret_cast<LPARAM>(&bag));
  // A parent that did not take the click lets the command go on its usual way, if its button still lives.
  if (answer != 0 && ::IsWindow(self) && ::IsWindow(reinterpret_cast<HWND>(click.button))) {
    replaying_ = true;
    ::SendMessageW(self, WM_COMMAND, click.command, click.button);
    if (::IsWindow(self)) replaying_ = false;
  }
  return 0;
}

LRESULT CListObjectsTS::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The focus check: the list already hides itself on a click outside and on Escape, so a focus that
  // left it changes nothing here.
  (void)wParam;
  handled = FALSE;
  return 0;
}

LRESULT CListObjectsTS::OnButtonHover(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (lParam != 0 && hover_focus_)
    if (CButtonTS* button = ButtonInPanes(reinterpret_cast<HWND>(wParam), nullptr)) ::SetFocus(button->m_hWnd);
  return 0;
}

// Creates the list as a child of the parent's window. The list object is returned even if its
// window could not be made, so a caller that needs the window must check for it.
IObjectTS* MakeItemList(IContainerTS* parent, const CParamBag& description) {
  if (!parent) return nullptr;
  auto* list = new CListObjectsTS(parent, parent->GetRootContext(), description);
  HWND owner = parent->GetHwnd();
  if (HWND h = list->CChildDlgTS::Create(owner, 0)) ::SetParent(h, owner);
  return list;
}

}  // namespace pls
