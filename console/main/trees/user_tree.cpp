/*
 * Keeps the rows of a tree control in step with a UserSet: each record stores the handle of its
 * row, and painting, tips and selection go from a handle back to the record. Changes arrive as
 * one-user bags through ApplyUserChange, directly or from the list timer, which drains the pending
 * list in portions. The set decides the order, so a new record is stored first and its row is then
 * placed after its predecessor's. Handles die with their rows, so code that deletes a row must
 * also drop the copies in the record and in hover_.
 */
#include "console/main/trees/user_tree.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "console/main/trees/tree_skin.h"
#include "console/shell/engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {
// Keys inside one user's bag. The whole-list bag numbers its values separately: key 4 is the gift
// points here but the user count there.
constexpr int key_nick = 1, key_age = 2, key_flags = 3, key_gifts = 4;
// A list of n users holds them at keys 5 to n + 4, each as the bytes of a one-user bag.
constexpr int list_key_count = 4, list_key_first = 5;
constexpr UINT text_flags = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr UINT on_row = TVHT_ONITEMICON | TVHT_ONITEMLABEL;
constexpr int user_tree_indent = 40;

// A record without a row has tree_item 0, which turns into a null handle; callers test for that.
HTREEITEM ItemOf(const CUserItem& user) { return reinterpret_cast<HTREEITEM>(user.tree_item); }
}  // namespace

CTreeUsersTS::CTreeUsersTS(IContainerTS* parent, const CParamBag& description) : CHoverTreeTS(parent, description) {
  ReadColours(description);
}

CTreeUsersTS::~CTreeUsersTS() {
  pending_.Clear();
  users_.clear();
}

void CTreeUsersTS::ReadColours(const CParamBag& description) {
  special_text_ = description.Get(user_tree_keys::special_text).GetUInt();
  special_hover_text_ = description.Get(user_tree_keys::special_hover_text).GetUInt();
}

void CTreeUsersTS::Create(const CParamBag& description, BOOL init_base) {
  CTreeViewTS::Create(description, init_base);
  ReadColours(description);
}

void CTreeUsersTS::OnWindowMade() {
  font_ = GetSkinFont(L"Tahoma", 0, 0);
  underline_font_ = GetSkinFont(L"Tahoma", 0, 0x200);
  // The status and gift pictures are painted left of the label: the indent leaves them room (gift at 2,
  // status at 20 with 18-pixel rows).
  Tree().SendMessage(TVM_SETINDENT, user_tree_indent);
  // A list set before the window existed could not start the timer, so it is started here.
  StartListTimer();
}

void CTreeUsersTS::StartListTimer() {
  // Started again while it runs, the timer would begin its period anew: lists coming faster than that
  // would never be applied.
  if (list_timer_ || !m_hWnd) return;
  // When SetTimer fails the flag stays false, so the next list tries again.
  list_timer_ = ::SetTimer(m_hWnd, user_tree_list_timer, user_tree_list_ms, nullptr) != 0;
}

// Overwrites what is still waiting from an earlier list, but users already inserted from it stay;
// a caller that wants only the new list calls Clear first.
int CTreeUsersTS::SetUserList(const CParamBag& list) {
  pending_ = list;
  StartListTimer();
  return 0;
}

// The waiting list goes too, or the next tick would bring its users back. A running timer is left
// alone: its next tick finds nothing to take and stops it.
void CTreeUsersTS::Clear() {
  pending_.Clear();
  users_.clear();
  hover_ = nullptr;
  if (m_hWnd) Tree().DeleteItem(TVI_ROOT);
}

// The pointer leads into the set and holds until that user is erased or the set is cleared. The
// null check keeps a record whose tree_item is still 0 from being found for "no item".
const CUserItem* CTreeUsersTS::UserOf(HTREEITEM item) const {
  if (!item) return nullptr;
  const auto& by_item = users_.get<user_set::ByItem>();
  auto it = by_item.find(reinterpret_cast<intptr_t>(item));
  return it == by_item.end() ? nullptr : &*it;
}

// Gives the value to insert after, so the nick must already be in the set. With alice, Bob and
// _zed held, _zed gets Bob's item and alice gets TVI_FIRST; a nick not held gets TVI_LAST.
HTREEITEM CTreeUsersTS::GetInsertPosition(const std::wstring& nick) {
  const auto& by_nick = users_.get<user_set::ByNick>();
  auto user = by_nick.find(nick);
  if (user == by_nick.end()) return TVI_LAST;
  auto at = users_.project<user_set::ByParentName>(user);
  if (at == users_.get<user_set::ByParentName>().begin()) return TVI_FIRST;
  return ItemOf(*std::prev(at));
}

HTREEITEM CTreeUsersTS::InsertRow(const std::wstring& nick, HTREEITEM after) {
  // Item 0 is no place to insert after.
  if (!after) return nullptr;
  HTREEITEM item = InsertItem(nick, -1, after, TVI_ROOT);
  KeyItemByHandle(m_hWnd, item);
  return item;
}

void CTreeUsersTS::DeleteRow(HTREEITEM item) {
  // Item 0 would name every row.
  if (!item) return;
  if (hover_ == item) hover_ = nullptr;
  if (m_hWnd) Tree().DeleteItem(item);
}

int CTreeUsersTS::AddUser(const std::wstring& nick, uint32_t flags, uint32_t gift_points, uint8_t age) {
  auto& by_nick = users_.get<user_set::ByNick>();
  if (by_nick.find(nick) != by_nick.end()) return 0;
  CUserItem record(reinterpret_cast<intptr_t>(TVI_ROOT), nick, flags, gift_points, age);
  // The search above compares exact nicks only; this insert also refuses a nick that ties with a
  // held one in display order. No row has been made yet, so there is nothing to undo.
  if (!users_.insert(record).second) return 0;
  const HTREEITEM item = InsertRow(nick, GetInsertPosition(nick));
  if (!item) return 0;
  // tree_item is a key of the ByItem index, so it is changed through modify, which moves the
  // record to its new place there.
  by_nick.modify(by_nick.find(nick), [item](CUserItem& u) { u.tree_item = reinterpret_cast<intptr_t>(item); });
  return 1;
}

// Repaints the row where it stands if its place is still right, and otherwise deletes it and
// inserts a new one. Keeping the row matters: a new one has a new handle and loses the selection.
int CTreeUsersTS::UpdateUser(by_nick::iterator user, uint32_t flags, uint32_t gift_points) {
  auto& by_nick = users_.get<user_set::ByNick>();
  const std::wstring nick = user->nick;
  const HTREEITEM item = ItemOf(*user);
  // A change that changes nothing (the server sends a user's state again) draws nothing again.
  if (item && user->flags == flags && user->gift_points == gift_points) return 1;
  HTREEITEM previous = nullptr;
  if (item && m_hWnd) previous = Tree().GetNextItem(item, TVGN_PREVIOUS);
  // The first row has no previous sibling: it stays first.
  if (!previous) previous = TVI_FIRST;
  by_nick.modify(user, [flags, gift_points](CUserItem& u) {
    u.flags = flags;
    u.gift_points = gift_points;
  });
  const HTREEITEM position = GetInsertPosition(nick);
  // Both sides use the same terms: the item before this one, or TVI_FIRST for the top row. A null
  // position means the predecessor has no row to insert after, so this row is left where it is.
  if (item && (position == previous || !position)) {
    RECT full{};
    if (ItemRect(item, full, false) && !::IsRectEmpty(&full)) ::InvalidateRect(m_hWnd, &full, FALSE);
    return 1;
  }
  // The position names another row, so it survives this deletion. A user that had no row gets one
  // here, since DeleteRow ignores a null item.
  DeleteRow(item);
  const HTREEITEM fresh = InsertRow(nick, position);
  by_nick.modify(by_nick.find(nick), [fresh](CUserItem& u) { u.tree_item = reinterpret_cast<intptr_t>(fresh); });
  return 1;
}

// The age is read only for a user not yet held; an update leaves the stored age as it was.
int CTreeUsersTS::ApplyUserChange(const CParamBag& change) {
  const std::wstring nick = change.Get(key_nick).GetWString();
  const auto flags = change.Get(key_flags).GetUInt();
  const auto gifts = change.Get(key_gifts).GetUInt();
  auto& by_nick = users_.get<user_set::ByNick>();
  auto user = by_nick.find(nick);
  if (user != by_nick.end()) return UpdateUser(user, flags, gifts);
  return AddUser(nick, flags, gifts, change.Get(key_age).GetByte());
}

int CTreeUsersTS::RemoveUser(const std::wstring& nick) {
  auto& by_nick = users_.get<user_set::ByNick>();
  auto user = by_nick.find(nick);
  if (user == by_nick.end()) return 0;
  const HTREEITEM item = ItemOf(*user);
  // The neighbour is looked up while the row still exists, the next one before the previous one.
  // It is selected only after the record is erased, so selection handlers no longer find the
  // removed user.
  HTREEITEM next_selection = nullptr;
  if (item && m_hWnd && Tree().GetSelectedItem() == item) {
    next_selection = Tree().GetNextItem(item, TVGN_NEXT);
    if (!next_selection) next_selection = Tree().GetNextItem(item, TVGN_PREVIOUS);
  }
  DeleteRow(item);
  by_nick.erase(user);
  if (next_selection) Tree().SelectItem(next_selection);
  return 1;
}

int CTreeUsersTS::GetSelectedUser(CUserItem& out) {
  const CUserItem* user = m_hWnd ? UserOf(Tree().GetSelectedItem()) : nullptr;
  if (!user) return 0;
  out = *user;
  return 1;
}

void CTreeUsersTS::OnListTimer() {
  // The count comes from outside: no list holds more users than its bag holds values.
  const int64_t count =
      std::min<int64_t>(pending_.Get(list_key_count).GetInt(), static_cast<int64_t>(pending_.GetCount()));
  // The tick after the last portion ends up here: it stops the timer and posts no message to the
  // parent.
  if (count <= 0) {
    if (list_timer_ && m_hWnd) ::KillTimer(m_hWnd, user_tree_list_timer);
    list_timer_ = false;
    return;
  }
  // Keys are ints: a count near the largest int names keys past it, which no bag holds.
  int64_t key = static_cast<int64_t>(count) + list_key_first - 1;
  // Going from the highest key down leaves the rest at keys 5 to key without gaps, so a smaller
  // count is enough to describe it. With 120 users the first tick takes keys 124 to 75. Missing or
  // empty values use up a turn too.
  for (int taken = 0; key >= list_key_first && taken < user_tree_users_per_tick; ++taken, --key) {
    if (key > INT_MAX) continue;
    const int k = static_cast<int>(key);
    const std::string bytes = pending_.Get(k).GetString();
    pending_.Remove(k);
    if (bytes.empty()) continue;
    CParamBag change;
    if (change.Parse(bytes)) ApplyUserChange(change);
  }
  // Turns the last key not taken back into a count: after that first tick key is 74, so 74 - 4 =
  // 70 users remain.
  pending_.Set(CParamValue(list_key_count, static_cast<int32_t>(key - (list_key_first - 1))));
  // Posted, not sent, so the parent reacts after this tick has finished.
  if (m_hWnd) ::PostMessageW(::GetParent(m_hWnd), TRM_USER_LIST_APPLIED, 0, 0);
}

std::wstring CTreeUsersTS::StatusPicturePath(const CUserItem& user) {
  const bool bot = user.HasFlagBit7();
  const int kind = bot ? 3 : user.GetIconKind();
  // Bit 9 or bit 6 gives 0 before anything else is looked at. Otherwise bit 8 gives 4, except for
  // a bot, which gets 1 like a user without bit 8.
  const int badge = (user.HasFlagBit9() || user.HasFlagBit6()) ? 0 : (bot || !user.HasFlagBit8()) ? 1 : 4;
  const int camera = user.HasFlagBit1() && !bot ? 1 : 0;
  std::wstring path;
  if (IPLSEngine* engine = EngineOf(this)) engine->GetStatusImagePath(path, kind, 0, badge, camera);
  return path;
}

// A bot gets its single line and none of the details. For others an age of 0 counts as unknown and
// picks the text without an age, which therefore takes one argument fewer.
std::wstring CTreeUsersTS::BuildToolTipText(HTREEITEM item) {
  const CUserItem* found = UserOf(item);
  const CUserItem empty_user;
  const CUserItem& user = found ? *found : empty_user;
  if (user.HasFlagBit7()) return SkinText(this, L"status_bot");
  const wchar_t* role = L"user";
  // Bits 4 and 5 count only together with bit 3, and the owner bit wins over the friend bit.
  if (user.HasFlagBit3()) role = user.HasFlagBit5() ? L"owner" : user.HasFlagBit4() ? L"friend" : L"operator";
  const std::wstring sex = SkinText(this, (user.flags & 0x4) ? L"female" : L"male");
  const std::wstring camera = SkinText(this, user.HasFlagBit1() ? L"yes" : L"no");
  const std::wstring pro = SkinText(this, user.HasFlagBit11() ? L"yes" : L"no");
  const std::wstring role_text = SkinText(this, role);
  std::wstring text = user.age != 0
                          ? FormatWide(SkinText(this, L"tooltip_ul1"), user.nick, sex, camera, role_text,
                                       static_cast<int>(user.age), pro)
                          : FormatWide(SkinText(this, L"tooltip_ul2"), user.nick, sex, camera, role_text, pro);
  if (user.gift_points != 0) text += L"\n" + FormatWide(SkinText(this, L"virtual_gifts"), user.gift_points);
  return text;
}

void CTreeUsersTS::PaintRow(HDC dc, HTREEITEM item, const RECT& full, const RECT& text_rect) {
  const int h = static_cast<int>(Tree().SendMessage(TVM_GETITEMHEIGHT));
  const bool hovered = item == hover_;
  // The highlight shows only while the tree has the focus; without it a selected row is painted
  // like the others.
  const bool selected = (Tree().GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) != 0 && ::GetFocus() == m_hWnd;

  ::SetBkColor(dc, Tree().GetBkColor());
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &full, nullptr, 0, nullptr);

  const CUserItem* found = UserOf(item);
  const CUserItem empty_user;
  const CUserItem& user = found ? *found : empty_user;

  const std::wstring gift = UserGiftPicture(user.gift_points);
  if (!gift.empty()) {
    // Positions count back from the label. With the label at 40, rows of 18 and a gift 16 wide,
    // the gift lands at 40 - 18 - 16 - 4 = 2 and the status picture at 20.
    const int width = SkinPictureWidth(this, gift);
    DrawSkinPictureCentred(this, dc, gift, text_rect.left - h - width - 4, full.top, full.top + h);
  }
  DrawPicturePath(this, dc, StatusPicturePath(user), text_rect.left - h - 2, full.top + 1);

  if (!user.nick.empty()) {
    ::SelectObject(dc, hovered ? underline_font_ : font_);
    if (selected) {
      ::SetTextColor(dc, RGB(255, 255, 255));
      ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
      // The row was just filled with the background: white text needs its highlight drawn.
      ::SetBkMode(dc, OPAQUE);
    } else {
      const bool special = user.HasFlagBit6() || user.HasFlagBit10();
      ::SetTextColor(
          dc, special ? (hovered ? special_hover_text_ : special_text_) : (hovered ? hover_colour() : text_colour()));
      ::SetBkMode(dc, TRANSPARENT);
    }
    // The text may run to the end of the row, past the label's own rectangle, before it is cut
    // with an ellipsis.
    RECT r{text_rect.left, text_rect.top, full.right, text_rect.bottom};
    ::DrawTextW(dc, user.nick.c_str(), static_cast<int>(user.nick.size()), &r, text_flags);
  }
}

// The indent with its pictures and the space right of the label do not count as the row, so hover
// and presses there find nothing.
HTREEITEM CTreeUsersTS::RowAt(POINT p) const {
  if (!m_hWnd) return nullptr;
  TVHITTESTINFO info{p, 0, nullptr};
  Tree().SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
  return (info.flags & on_row) ? info.hItem : nullptr;
}

// Off the rows the last hovered row stays hovered; ForgetHover or the row's deletion ends that.
// The old row is repainted to lose its underline, and hover_ is set before the parent is told, so
// the parent can read it.
void CTreeUsersTS::UpdateHover(POINT p) {
  const HTREEITEM item = RowAt(p);
  if (!item) return;
  const HTREEITEM previous = hover_;
  hover_ = item;
  InvalidateRow(previous);
  InvalidateRow(item);
  ::SendMessageW(::GetParent(m_hWnd), TRM_USER_HOVER, 0, 0);
}

void CTreeUsersTS::OnTreeDestroy() {
  ::KillTimer(m_hWnd, user_tree_list_timer);
  // The flag has to follow the real timer, or StartListTimer would refuse to start one for a
  // window made later.
  list_timer_ = false;
}

// The row is selected before the request goes out, so the parent can ask GetSelectedUser whom the
// menu is for.
void CTreeUsersTS::OpenMenu(HTREEITEM item, POINT screen_point, BOOL& handled) {
  Tree().SelectItem(item);
  SendMenuRequest(TRM_USER_NOTIFY, screen_point);
  handled = FALSE;
}

bool CTreeUsersTS::OnTreeTimer(UINT_PTR id) {
  if (id == user_tree_list_timer) OnListTimer();
  // The control's own timers (its info tip) follow.
  return false;
}

void CTreeUsersTS::OnPress(POINT p, BOOL& handled) {
  // Only a row's label or icon selects it.
  if (RowAt(p)) handled = FALSE;
}

// The row is invalidated first, while hover_ still names it.
void CTreeUsersTS::ForgetHover() {
  InvalidateRow(hover_);
  hover_ = nullptr;
  ::SendMessageW(::GetParent(m_hWnd), TRM_USER_HOVER_LEFT, 0, 0);
}

}  // namespace pls
