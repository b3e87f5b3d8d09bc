/*
 * Keeps a two-group room tree in step with a container of rows, one group for the server's rooms
 * and one for remote rooms. An incoming room info goes through AddOrUpdateRoom, which adds a row
 * or updates the one found by kind and name. Rows are changed through ModifyRow, and the
 * container's display order then decides where the item belongs. Messages to the parent and
 * selection changes run synchronously and may change the tree, so rows are looked up again after
 * them. An empty group shows a placeholder item, and the animation timer runs while some row is
 * connecting.
 */
#include "console/main/trees/room_tree.h"

#include "console/core/room_messages.h"
#include "console/main/trees/tree_skin.h"
#include "console/shell/param_bag.h"
#include "console/skin/text_utils.h"

namespace pls {

namespace {
constexpr int image_placeholder = 2;
constexpr int image_offline = 3;
constexpr int image_not_offline = 4;

// Any row that is not offline gets the same image, so a row's image changes only when it goes
// offline or leaves that state.
int ImageOf(const CTreeRoomsItem& row) { return row.IsOffline() ? image_offline : image_not_offline; }
HTREEITEM ItemOf(const CTreeRoomsItem& row) { return reinterpret_cast<HTREEITEM>(row.tree_item); }
bool IsRemoteKind(int kind) { return kind == session_kind_remote_room; }
}  // namespace

CTreeRoomsTS::CTreeRoomsTS(IContainerTS* parent, const CParamBag& description) : CHoverTreeTS(parent, description) {}

CTreeRoomsTS::~CTreeRoomsTS() { rows_.clear(); }

// The other overload forwards here, so rows, headers and placeholders all get their handle as item
// data. The result is null when the control refuses the item, and callers have to allow for that.
HTREEITEM CTreeRoomsTS::InsertItem(const wchar_t* text, int image, HTREEITEM insert_after, HTREEITEM parent) {
  HTREEITEM item = CTreeViewTS::InsertItem(text, image, insert_after, parent);
  KeyItemByHandle(m_hWnd, item);
  return item;
}

HTREEITEM CTreeRoomsTS::InsertItem(const std::wstring& text, int image, HTREEITEM insert_after, HTREEITEM parent) {
  return InsertItem(text.c_str(), image, insert_after, parent);
}

// The index compares with NameLess, so a name that differs from a row's only in letter case still
// finds that row. The iterator is good until that row leaves the container.
CTreeRoomsTS::by_kind_name::iterator CTreeRoomsTS::Find(int kind, const std::wstring& name) {
  return rows_.get<room_items::ByKindName>().find(std::make_tuple(static_cast<int32_t>(kind), name));
}

// Headers and placeholders have no row and give null, which is how callers tell them from rooms.
// The pointer leads into the container and must not be used once the row may have been removed.
const CTreeRoomsItem* CTreeRoomsTS::RowOf(HTREEITEM item) const {
  // A row the control refused is stored with item 0, so looking up a null handle could wrongly
  // find that row.
  if (!item) return nullptr;
  const auto& by_item = rows_.get<room_items::ByItem>();
  auto it = by_item.find(reinterpret_cast<intptr_t>(item));
  return it == by_item.end() ? nullptr : &*it;
}

HTREEITEM CTreeRoomsTS::Selected() const { return m_hWnd ? Tree().GetSelectedItem() : nullptr; }

// The control notifies of the change before this returns, and the parent may alter the tree
// meanwhile. Look rows up again afterwards instead of using an older iterator.
void CTreeRoomsTS::Select(HTREEITEM item) {
  if (m_hWnd) Tree().SelectItem(item);
}

void CTreeRoomsTS::SetItemText(HTREEITEM item, const std::wstring& text) {
  if (!item || !m_hWnd) return;
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  // Setting an item only reads the text, so casting away const does not let the control write to
  // the string.
  data.pszText = const_cast<wchar_t*>(text.c_str());
  Tree().SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data));
}

void CTreeRoomsTS::SetItemImage(HTREEITEM item, int image) {
  if (!item || !m_hWnd) return;
  TVITEMW data{};
  // The control draws a selected item with its second image, so both are set to keep the picture
  // the same whether or not the item is selected.
  data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  data.hItem = item;
  data.iImage = image;
  data.iSelectedImage = image;
  Tree().SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data));
}

// Must run before an item is deleted, or a hover member would keep a handle the control no longer
// knows.
void CTreeRoomsTS::ForgetItem(HTREEITEM item) {
  if (!item) return;
  if (name_hover_ == item) name_hover_ = nullptr;
  if (kind_hover_ == item) kind_hover_ = nullptr;
}

void CTreeRoomsTS::DeleteTreeItem(HTREEITEM item) {
  // Item 0 would name the whole tree.
  if (!item) return;
  ForgetItem(item);
  if (m_hWnd) Tree().DeleteItem(item);
}

// A change that collides in a unique order makes the container erase the row, not undo the change.
// On true the iterator still points at the changed row; on false it is dead, and the item,
// placeholder, timer and parent message have already been dealt with.
template <class Change>
bool CTreeRoomsTS::ModifyRow(by_kind_name::iterator row, Change change) {
  // The item is read after the change: a change may set it, and that item goes with a dropped row.
  HTREEITEM item = nullptr;
  // Read before the change, because a dropped row can no longer be asked which group it was in.
  const bool remote = row->IsRemoteRoom();
  if (rows_.get<room_items::ByKindName>().modify(row, [&](CTreeRoomsItem& r) {
        change(r);
        item = ItemOf(r);
      }))
    return true;
  // The container dropped the row: nothing may show it any more.
  DeleteTreeItem(item);
  AfterRowGone(remote);
  return false;
}

void CTreeRoomsTS::SendRowMessage(UINT message, const CTreeRoomsItem& row) {
  if (!m_hWnd) return;
  // The parent sees a copy: it may change the tree while it handles the message.
  const CTreeRoomsItem copy = row;
  // The name and the row copy are locals whose addresses travel in the message. That works because
  // SendMessage returns only after the parent has handled it; a posted message would carry
  // dangling pointers.
  const std::wstring name = GetName();
  ::SendMessageW(::GetParent(m_hWnd), message, reinterpret_cast<WPARAM>(name.c_str()), reinterpret_cast<LPARAM>(&copy));
}

void CTreeRoomsTS::SendRoomsChanged() {
  if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), TRM_ROOMS_CHANGED, 0, 0);
}

// Each header is expanded only after its placeholder is in, since the control does not expand an
// item without children.
void CTreeRoomsTS::InitRootItems() {
  server_header_ = InsertItem(SkinText(this, L"server_none"), -1, TVI_LAST, TVI_ROOT);
  server_placeholder_ =
      server_header_ ? InsertItem(SkinText(this, L"disconnected"), -1, TVI_FIRST, server_header_) : nullptr;
  if (server_header_) Tree().Expand(server_header_);
  remote_header_ = InsertItem(SkinText(this, L"remote_rooms"), -1, TVI_LAST, TVI_ROOT);
  remote_placeholder_ =
      remote_header_ ? InsertItem(SkinText(this, L"no_remote_rooms"), -1, TVI_FIRST, remote_header_) : nullptr;
  if (remote_header_) Tree().Expand(remote_header_);
}

void CTreeRoomsTS::SetServerHeader(int mode, const std::wstring& server_name) {
  std::wstring text;
  if (mode == 1)
    text = SkinText(this, L"local_server");
  else if (mode == 2)
    text = FormatWide(SkinText(this, L"remote_server"), server_name);
  else
    text = SkinText(this, L"server_none");
  SetItemText(server_header_, text);
}

void CTreeRoomsTS::SetServerState(int state) {
  if (!server_placeholder_) return;
  SetItemText(server_placeholder_, SkinText(this, state == 0   ? L"disconnected"
                                                  : state == 1 ? L"connecting"
                                                               : L"no_rooms"));
}

// Gives the item to insert after, taken from the display order: kind, then online before offline,
// then name. With an online "b" and an offline "a" of one kind, "a" goes after the item of "b".
// The first row of a kind gets TVI_FIRST. The row must already be in the container, and the result
// is null when the row before has no item, so callers check it.
HTREEITEM CTreeRoomsTS::GetInsertPosition(int kind, const std::wstring& name) {
  auto row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return TVI_LAST;
  const auto& display = rows_.get<room_items::ByKindOnlineName>();
  // Turns the position in the lookup order into the same row's position in the display order.
  auto at = rows_.project<room_items::ByKindOnlineName>(row);
  if (at == display.begin()) return TVI_FIRST;
  auto before = std::prev(at);
  if (before->session_kind != row->session_kind) return TVI_FIRST;
  return ItemOf(*before);
}

int CTreeRoomsTS::AddRoom(const RoomInfoValues& values) {
  auto& by_kind = rows_.get<room_items::ByKindName>();
  if (Find(values.session_kind, values.name) != by_kind.end()) return 0;
  if (!rows_.empty()) return InsertRow(values);
  // The message depends on the container and not on the result: a first row whose item the control
  // refused returns 0, yet the tree is no longer empty.
  const int result = InsertRow(values);
  if (!rows_.empty()) SendRoomsChanged();
  return result;
}

int CTreeRoomsTS::InsertRow(const RoomInfoValues& values) {
  // The row goes in before its item exists because GetInsertPosition reads the neighbour from the
  // container. The item handle is filled in at the end.
  if (!rows_.insert(CTreeRoomsItem(values)).second) return 0;
  const HTREEITEM position = GetInsertPosition(values.session_kind, values.name);
  // The row before has no item of its own (the control refused it): nothing to insert after.
  if (!position) return 0;
  const bool remote = IsRemoteKind(values.session_kind);
  // A reference, so that setting it to null below clears the member itself and InsertPlaceholder
  // can later make a new one.
  HTREEITEM& placeholder = remote ? remote_placeholder_ : server_placeholder_;
  if (placeholder) {
    DeleteTreeItem(placeholder);
    placeholder = nullptr;
  }
  auto row = Find(values.session_kind, values.name);
  const HTREEITEM item = InsertItem(row->name, ImageOf(*row), position, HeaderOf(values.session_kind));
  // Done before the check on the item, because a row kept without an item still counts as
  // connecting.
  UpdateAnimationTimer();
  // A row the control refused stays with item 0: it is kept, but not reported as shown.
  if (!item) return 0;
  return ModifyRow(row, [item](CTreeRoomsItem& r) { r.tree_item = reinterpret_cast<intptr_t>(item); }) ? 1 : 0;
}

// Only the kind and name of `current` are used, to find the row. The result is 0 when there is no
// such row and 1 otherwise, even if the row disappears on the way.
int CTreeRoomsTS::UpdateRoom(const CTreeRoomsItem& current, const RoomInfoValues& values) {
  auto row = Find(current.session_kind, current.name);
  if (row == rows_.get<room_items::ByKindName>().end()) return 0;
  const int kind = row->session_kind;
  const std::wstring name = row->name;
  const HTREEITEM header = HeaderOf(kind);
  const HTREEITEM item = ItemOf(*row);
  // Without the test on `item`, a row with item 0 would count as selected whenever nothing is
  // selected.
  const bool was_selected = item && Selected() == item;
  const bool was_online = row->IsOnline();
  HTREEITEM previous = nullptr;
  if (item && m_hWnd) previous = Tree().GetNextItem(item, TVGN_PREVIOUS);
  // The first child has no previous sibling. TVI_FIRST stands for that here because
  // GetInsertPosition answers the same, so the two can be compared below.
  if (!previous) previous = TVI_FIRST;

  const bool remote = row->IsRemoteRoom();
  // Room infos come again with nothing new (each statistics round of the server sends them): a row that
  // stays as it was is neither moved nor drawn again.
  const CTreeRoomsItem before = *row;
  // Name, kind and session id are not copied: the first two identify the row, and AddOrUpdateRoom
  // sets the session of remote rows before it calls this.
  if (!ModifyRow(row, [&values, remote](CTreeRoomsItem& r) {
        r.address = values.address;
        r.port = values.port;
        r.password = values.password;
        r.flags = values.flags;
        r.gift_value = values.gift_value;
        r.gift_count = values.gift_count;
        r.user_count = values.user_count;
        r.state = values.state;
        r.error_code = values.error_code;
        r.port_state = values.port_state;
        r.room_port = values.room_port;
        if (!remote) {
          // The server hands out no password it keeps, only that it keeps one: what this console saved at
          // the sign-on stays.
          const bool sign_on_at_start = (values.flags & room_flag_auto_sign_on) != 0;
          if (!values.password.empty()) r.saved_password = values.password;
          // For example, a row with save_password set and "abc" saved keeps both when an info
          // brings an empty password, because the last condition still holds. With nothing saved,
          // no password given and none kept by the server, the flag becomes false.
          r.save_password =
              !values.password.empty() || r.IsPasswordKept() || (r.save_password && !r.saved_password.empty());
          r.auto_logon = sign_on_at_start;
        }
      }))
    return 1;
  // A row the control refused an item keeps trying for one.
  if (item && before == *row) return 1;
  UpdateAnimationTimer();

  // Asked after the change, since going online or offline can move the row within its kind. Equal
  // to `previous` means the item already stands where it belongs.
  const HTREEITEM position = GetInsertPosition(kind, name);
  row = Find(kind, name);
  if (item && position == previous) {
    TVITEMW image{};
    image.mask = TVIF_IMAGE;
    image.hItem = item;
    // The image is set only when it differs from what the control holds; the repaint below covers
    // everything else that changed.
    if (m_hWnd && Tree().GetItem(&image) && image.iImage != ImageOf(*row)) SetItemImage(item, ImageOf(*row));
    InvalidateRow(item);
    if (was_selected && !was_online && row->IsOnline()) SendRowMessage(TRM_ROOM_CAME_ONLINE, *row);
    return 1;
  }

  if (was_selected) {
    // notify_selection_ stays false while the selected row's item is replaced. Both ways out of
    // the move set it back to true, and a new early return in between must do so too.
    notify_selection_ = false;
    SendRowMessage(TRM_ROOM_MOVING, *row);
    // The parent may have removed the row while it handled the message, so the old iterator cannot
    // be trusted.
    row = Find(kind, name);
    if (row == rows_.get<room_items::ByKindName>().end()) {
      notify_selection_ = true;
      return 1;
    }
  }
  DeleteTreeItem(item);
  HTREEITEM fresh = nullptr;
  // Asked again, because the parent may have changed the neighbours since the first answer.
  const HTREEITEM at = GetInsertPosition(kind, name);
  if (at) fresh = InsertItem(row->name, ImageOf(*row), at, header);
  // When no item could be made this stores 0 in place of the deleted handle. The next update then
  // skips the shortcuts for rows with an item and tries to insert again.
  ModifyRow(row, [fresh](CTreeRoomsItem& r) { r.tree_item = reinterpret_cast<intptr_t>(fresh); });
  if (was_selected) {
    // Set back before the new item is selected, so this selection happens with the flag on, unlike
    // the deletion of the old item.
    notify_selection_ = true;
    if (fresh) Select(fresh);
    // Both ModifyRow and the selection change can cost the row its place in the container, so it
    // is looked up before it is reported.
    row = Find(kind, name);
    if (row != rows_.get<room_items::ByKindName>().end()) SendRowMessage(TRM_ROOM_MOVED, *row);
  }
  return 1;
}

bool CTreeRoomsTS::SpeaksFor(int kind, const std::wstring& name, int32_t session_id) const {
  if (!IsRemoteKind(kind) || session_id < 0) return true;
  // A room session's server chooses what it reports: a report for another room would hand that room's
  // page, passwords and list edits to this session.
  const auto& by_session = rows_.get<room_items::BySessionName>();
  // Searches by the first part of the key alone, which gives all rows of that session. If session
  // 7 belongs to the remote row "Lobby", an info for "lobby" passes, as NameLess orders neither
  // before the other, while one for "Office" is refused.
  const auto [first, last] = by_session.equal_range(std::make_tuple(static_cast<uint32_t>(session_id)));
  for (auto it = first; it != last; ++it)
    if (it->IsRemoteRoom() && (NameLess(it->name, name) || NameLess(name, it->name))) return false;
  return true;
}

// Returns 0 for an info that may not speak for its row, and also when a new row could not be added
// or got no item.
int CTreeRoomsTS::AddOrUpdateRoom(const CParamBag& room_info) {
  const RoomInfoValues values = RoomMsgReadRoomValues(room_info);
  if (!SpeaksFor(values.session_kind, values.name, values.session_id)) return 0;
  auto row = Find(values.session_kind, values.name);
  if (row == rows_.get<room_items::ByKindName>().end()) return AddRoom(values);
  if (row->IsRemoteRoom()) {
    const int32_t session = values.session_id;
    // The session is taken over first because UpdateRoom leaves it alone. If the new session
    // collides with another row, ModifyRow has removed this one and there is nothing left to
    // update.
    if (!ModifyRow(row, [session](CTreeRoomsItem& r) { r.session_id = session; })) return 0;
    row = Find(values.session_kind, values.name);
  }
  const CTreeRoomsItem current = *row;
  return UpdateRoom(current, values);
}

void CTreeRoomsTS::InsertPlaceholder(bool remote) {
  HTREEITEM& placeholder = remote ? remote_placeholder_ : server_placeholder_;
  const HTREEITEM header = remote ? remote_header_ : server_header_;
  // Keeps each group to one placeholder at most, so calling this again for an empty group does no
  // harm.
  if (placeholder || !header) return;
  placeholder =
      InsertItem(SkinText(this, remote ? L"no_remote_rooms" : L"no_rooms"), image_placeholder, TVI_FIRST, header);
}

int CTreeRoomsTS::RemoveRoom(int kind, const std::wstring& name) {
  auto row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return 0;
  // The group a row was added to: kind 4 the remote rooms, any other kind the server's.
  const bool remote = row->IsRemoteRoom();
  const HTREEITEM item = ItemOf(*row);
  HTREEITEM next_selection = nullptr;
  if (item && Selected() == item) {
    // A neighbour qualifies only if it is a row of the same kind; a missing neighbour or a
    // placeholder has no row and fails. Removing the selected "b" from "a", "b", "c" picks "c",
    // and removing a selected last "c" picks "b".
    auto same_kind = [&](HTREEITEM candidate) {
      const CTreeRoomsItem* other = RowOf(candidate);
      return other && other->session_kind == kind;
    };
    HTREEITEM next = Tree().GetNextItem(item, TVGN_NEXT);
    HTREEITEM previous = Tree().GetNextItem(item, TVGN_PREVIOUS);
    if (same_kind(next))
      next_selection = next;
    else if (same_kind(previous))
      next_selection = previous;
  }
  Select(next_selection);
  // The parent may have changed the tree while it answered the selection change.
  row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return 1;
  // The parent refused the move to the neighbour: the row must not go while selected.
  if (ItemOf(*row) && Selected() == ItemOf(*row)) Select(nullptr);
  // The item goes first because its handle is read from the row, which the erase destroys.
  DeleteTreeItem(ItemOf(*row));
  rows_.get<room_items::ByKindName>().erase(row);
  AfterRowGone(remote);
  return 1;
}

// Call this only after the row has left the container, as it decides by counting what remains. The
// message goes last, so the parent sees the placeholder and timer already settled.
void CTreeRoomsTS::AfterRowGone(bool remote) {
  if (rows_.get<room_items::ByRemote>().count(remote) == 0) InsertPlaceholder(remote);
  UpdateAnimationTimer();
  if (rows_.empty()) SendRoomsChanged();
}

void CTreeRoomsTS::ResetServer() {
  const bool was_empty = rows_.empty();
  // Deleting the header would move the selection to a header, which the tree refuses: leave it first.
  if (const CTreeRoomsItem* selected = RowOf(Selected()); selected && !selected->IsRemoteRoom()) Select(nullptr);
  auto& by_remote = rows_.get<room_items::ByRemote>();
  // false sorts before true in this order, so the server's rows come first and the loop can stop
  // at the first remote row. Their items need no deletion of their own, as they go with the
  // header.
  for (auto it = by_remote.begin(); it != by_remote.end() && !it->IsRemoteRoom();) {
    ForgetItem(ItemOf(*it));
    it = by_remote.erase(it);
  }
  if (server_header_) {
    ForgetItem(server_header_);
    ForgetItem(server_placeholder_);
    if (m_hWnd) Tree().DeleteItem(server_header_);
  }
  // TVI_FIRST puts the new server header back above the remote header, which stayed in the tree.
  server_header_ = InsertItem(SkinText(this, L"server_none"), -1, TVI_FIRST, TVI_ROOT);
  server_placeholder_ =
      server_header_ ? InsertItem(SkinText(this, L"disconnected"), -1, TVI_FIRST, server_header_) : nullptr;
  if (server_header_) Tree().Expand(server_header_);
  UpdateAnimationTimer();
  // Sent only if the server's rows were the last ones: with one remote row left the tree is not
  // empty and the parent hears nothing.
  if (!was_empty && rows_.empty()) SendRoomsChanged();
}

int CTreeRoomsTS::SetSavedPassword(int kind, const std::wstring& name, const std::wstring& password, uint8_t save,
                                   uint8_t sign_on) {
  auto row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return 0;
  ModifyRow(row, [&](CTreeRoomsItem& r) {
    r.saved_password = password;
    // Each flag depends on the one before: an empty password is not marked as saved, and without a
    // saved password there is no automatic sign-on. Passing save 1 and sign_on 1 with an empty
    // password leaves both false.
    r.save_password = save != 0 && !password.empty();
    r.auto_logon = sign_on != 0 && r.save_password;
  });
  return 1;
}

int CTreeRoomsTS::SetErrorText(int kind, const std::wstring& name, const std::wstring& text) {
  auto row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return 0;
  const HTREEITEM item = ItemOf(*row);
  ModifyRow(row, [&text](CTreeRoomsItem& r) { r.error_text = text; });
  InvalidateRow(item);
  return 1;
}

bool CTreeRoomsTS::GetSelectedRoom(CTreeRoomsItem& out) { return GetRoomByItem(Selected(), out); }

// `out` is left untouched when the item is no room, so callers must check the result before they
// read it.
bool CTreeRoomsTS::GetRoomByItem(HTREEITEM item, CTreeRoomsItem& out) {
  const CTreeRoomsItem* row = RowOf(item);
  if (!row) return false;
  out = *row;
  return true;
}

bool CTreeRoomsTS::IsRoomSelected() { return RowOf(Selected()) != nullptr; }

bool CTreeRoomsTS::IsSelected(int kind, const std::wstring& name) {
  const CTreeRoomsItem* row = RowOf(Selected());
  // Compared as rows are found: a saved "lobby" is the row its server calls "Lobby".
  return row && row->session_kind == kind && !NameLess(row->name, name) && !NameLess(name, row->name);
}

bool CTreeRoomsTS::GetFirstRoom(CTreeRoomsItem& out) {
  const auto& display = rows_.get<room_items::ByKindOnlineName>();
  if (display.empty()) return false;
  out = *display.begin();
  return true;
}

// True means that a row exists, not that the selection moved: a first row without an item is left
// unselected. SelectRoom answers in the same way.
bool CTreeRoomsTS::SelectFirstRoom() {
  const auto& display = rows_.get<room_items::ByKindOnlineName>();
  if (display.empty()) return false;
  if (const HTREEITEM item = ItemOf(*display.begin())) Select(item);
  return true;
}

bool CTreeRoomsTS::SelectRoom(int kind, const std::wstring& name) {
  auto row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return false;
  if (const HTREEITEM item = ItemOf(*row)) Select(item);
  return true;
}

bool CTreeRoomsTS::GetRoom(int kind, const std::wstring& name, CTreeRoomsItem& out) {
  auto row = Find(kind, name);
  if (row == rows_.get<room_items::ByKindName>().end()) return false;
  out = *row;
  return true;
}

bool CTreeRoomsTS::HasRoom(int kind, const std::wstring& name) {
  return Find(kind, name) != rows_.get<room_items::ByKindName>().end();
}

// Writes a message to `out` in either case, so the result is the only sure sign of whether the
// room exists.
bool CTreeRoomsTS::PutRoomInfo(int kind, const std::wstring& name, CParamBag& out) {
  room_info_message_w m;
  auto row = Find(kind, name);
  const bool found = row != rows_.get<room_items::ByKindName>().end();
  if (found) {
    m.session_id = row->session_id;
    m.kind = static_cast<uint8_t>(row->session_kind);
    m.name = row->name;
    m.address = row->address;
    m.port = row->port;
    m.password = row->password;
    m.flags = row->flags;
    m.gift_value = row->gift_value;
    m.gift_count = row->gift_count;
    m.user_count = row->user_count;
    m.state = static_cast<uint8_t>(row->state);
    m.error_code = row->error_code;
    m.port_state = static_cast<uint8_t>(row->port_state);
    m.room_port = row->room_port;
    // Taken from pending_auto_connect, not from the row's own auto_logon, which is the saved
    // sign-on choice.
    m.auto_logon = row->pending_auto_connect ? room_msg_yes : room_msg_no;
  } else {
    m.session_id = -1;
    m.kind = 0;
    m.name = name;
    m.state = room_state_offline;
    m.port_state = port_state_none;
    m.auto_logon = room_msg_not_given;
  }
  m.presence = 0;
  RoomMsgPutRoomInfoW(out, m);
  return found;
}

// Despite their names, this and HasRemoteRooms return the number of rows, not just yes or no.
size_t CTreeRoomsTS::HasLocalRooms() const { return rows_.get<room_items::ByRemote>().count(false); }
size_t CTreeRoomsTS::HasRemoteRooms() const { return rows_.get<room_items::ByRemote>().count(true); }
size_t CTreeRoomsTS::CountLocalOnlineRooms() const {
  // The key is remote, then online, so this counts rows that are not remote and are online.
  return rows_.get<room_items::ByRemoteOnline>().count(std::make_tuple(false, true));
}

void CTreeRoomsTS::GetItemName(HTREEITEM item, std::wstring& out) const {
  const CTreeRoomsItem* row = RowOf(item);
  out = row ? row->name : std::wstring();
}

// Call after any change that can alter a row's state or remove a row. animating_ records whether
// the timer runs, so it is started once, when the first connecting row appears; setting it again
// on each change would restart its interval and could hold the animation back.
void CTreeRoomsTS::UpdateAnimationTimer() {
  if (!m_hWnd) return;
  const auto& by_state = rows_.get<room_items::ByStateName>();
  const bool connecting = by_state.count(room_state_connecting) > 0;
  if (connecting && !animating_) {
    ::SetTimer(m_hWnd, room_tree_animation_timer, room_tree_animation_ms, nullptr);
    animating_ = true;
  } else if (!connecting && animating_) {
    ::KillTimer(m_hWnd, room_tree_animation_timer);
    animating_ = false;
  }
}

}  // namespace pls
