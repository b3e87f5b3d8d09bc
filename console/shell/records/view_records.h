#pragma once
// The small value records the console's main window keeps for what it shows: a room tree row per server
// session and room, a user tree row per user of the selected room, the connection the server panel is set
// up for, each settings page's state and the navigation target waiting for the apply question's answer.
// Plain copyable values owned by the container that holds them; GUI thread only.
#include <cstdint>
#include <string>
#include <utility>

#include "console/shell/records/session_kinds.h"

namespace pls {

// Session kinds of a room tree row: session_kind_local, session_kind_remote, session_kind_remote_room.

// Room states.
inline constexpr int32_t room_state_offline = 1;
inline constexpr int32_t room_state_connecting = 2;
inline constexpr int32_t room_state_online = 3;

// Port states of a room's own listening port.
inline constexpr int32_t port_state_bound = 1;
inline constexpr int32_t port_state_failed = 2;
inline constexpr int32_t port_state_none = 3;

// Room flag bits.
inline constexpr int32_t room_flag_locked = 1 << 0;
inline constexpr int32_t room_flag_auto_sign_on = 1 << 1;
// The server keeps the room's logon password (it never hands out its value).
inline constexpr int32_t room_flag_password_kept = 1 << 2;

// The values of one room-info message, in key order.
struct RoomInfoValues {
  int32_t session_id = -1;
  int32_t session_kind = session_kind_remote_room;
  std::wstring name;
  std::wstring address;
  uint16_t port = 0;
  std::wstring password;
  int32_t flags = 0;
  int32_t gift_value = 0;
  int32_t gift_count = 0;
  int32_t user_count = 0;
  int32_t state = room_state_offline;
  int32_t error_code = 0;
  int32_t port_state = port_state_none;
  uint16_t room_port = 0;

  bool operator==(const RoomInfoValues&) const = default;
};

// One row of the room tree: the room-info values it was last given (as its base, so a value added to the
// message is a value of the row) and what the tree keeps beside them.
struct CTreeRoomsItem : RoomInfoValues {
  CTreeRoomsItem() = default;
  explicit CTreeRoomsItem(const RoomInfoValues& values);

  // Overwrites the room-info fields; keeps the row's error text and tree item.
  void Assign(const RoomInfoValues& values);

  bool IsServerRoom() const { return session_kind == session_kind_local || session_kind == session_kind_remote; }
  bool IsRemoteRoom() const { return session_kind == session_kind_remote_room; }
  bool IsOffline() const { return state == room_state_offline; }
  bool IsConnecting() const { return state == room_state_connecting; }
  bool IsOnline() const { return state == room_state_online; }
  bool IsLocked() const { return (flags & room_flag_locked) != 0; }
  bool IsAutoSignOn() const { return (flags & room_flag_auto_sign_on) != 0 || auto_logon; }
  // A room of a server session whose server keeps its logon password: signing on at the server's start
  // needs one kept.
  bool IsPasswordKept() const {
    return !IsRemoteRoom() && (flags & (room_flag_password_kept | room_flag_auto_sign_on)) != 0;
  }
  bool HasError() const { return state == room_state_offline && (error_code != 0 || !error_text.empty()); }
  bool HasValue8() const { return gift_value != 0; }
  // Every value alike: an update that changes nothing need not be shown again.
  bool operator==(const CTreeRoomsItem&) const = default;

  bool pending_auto_connect = false;
  std::wstring error_text;
  intptr_t tree_item = 0;  // a tree item handle: pointer-sized
  std::wstring saved_password;
  bool save_password = false;
  bool auto_logon = false;

 private:
  void CopyValues(const RoomInfoValues& values);
};

// The tree-view root handle's value, the parent item of every user row.
inline constexpr int32_t user_item_root = static_cast<int32_t>(0xFFFF0000u);

// One row of the user tree.
struct CUserItem {
  CUserItem() = default;
  CUserItem(intptr_t parent_item, std::wstring nick, uint32_t flags, uint32_t gift_points, uint8_t age)
      : parent_item(parent_item), nick(std::move(nick)), flags(flags), gift_points(gift_points), age(age) {}

  // Icon set 2 for a female user, else 1.
  int GetIconKind() const { return Bit(2) ? 2 : 1; }
  bool HasFlagBit1() const { return Bit(1); }
  bool HasFlagBit3() const { return Bit(3); }
  bool HasFlagBit4() const { return Bit(4); }
  bool HasFlagBit5() const { return Bit(5); }
  bool HasFlagBit6() const { return Bit(6); }
  bool HasFlagBit7() const { return Bit(7); }
  bool HasFlagBit8() const { return Bit(8); }
  bool HasFlagBit9() const { return Bit(9); }
  bool HasFlagBit10() const { return Bit(10); }
  bool HasFlagBit11() const { return Bit(11); }
  bool HasNoFlagBit1OrBit13() const { return !Bit(1) || Bit(13); }

  // Tree item handles: the row's parent (always the root) and the row's own item, 0 until it exists.
  intptr_t parent_item = user_item_root;
  intptr_t tree_item = 0;
  std::wstring nick;
  uint32_t flags = 0;
  uint32_t gift_points = 0;
  uint8_t age = 0;

 private:
  bool Bit(int n) const { return (flags >> n) & 1u; }
};

// The role a user row shows, read from its flag bits.
enum class user_role { user, friend_role, operator_role, owner };
user_role RoleOf(const CUserItem& user);

// The key of the local session.
inline constexpr const wchar_t* local_session_name_w = L"$_lfc_$";
// The port a console reaches a server on when none is given: the one a server listens on by default.
inline constexpr uint16_t default_connect_port = 6005;

// The connection the server panel is set up for.
struct CServerConnection {
  CServerConnection() = default;
  explicit CServerConnection(int32_t kind);

  void Clear() { *this = CServerConnection(); }
  void SetLocal();
  void SetRemote(std::wstring address, uint16_t port, std::wstring login, std::wstring password, bool save_password);
  void ResetSessionId() { session_id = -1; }
  bool HasSession() const { return session_id != -1; }
  bool IsLocal() const { return kind == session_kind_local; }

  int32_t kind = 0;
  std::wstring name;
  int32_t session_id = -1;
  std::wstring address;
  uint16_t port = default_connect_port;
  std::wstring login;
  std::wstring password;
  bool save_password = false;
};

// The state of one settings page: busy shows its connecting view, a message its error view, neither its
// fill-in view.
struct CPageState {
  CPageState() = default;
  explicit CPageState(int32_t page) : page(page) {}

  void SetBusy(bool on) { busy = on; }
  bool IsBusy() const { return busy; }
  void SetMessage(std::wstring text) { message = std::move(text); }
  bool HasMessage() const { return !message.empty(); }
  void ClearMessage() { message.clear(); }

  int32_t page = 0;
  bool busy = false;
  std::wstring message;
};

// Kinds of a pending selection.
inline constexpr int32_t pending_button = 1;
inline constexpr int32_t pending_tree_node = 10;

// The navigation target waiting for the answer to the apply question.
struct CPendingSelection {
  void Clear() { *this = CPendingSelection(); }
  void SetItem(int32_t new_kind, std::wstring new_name);
  void SetEntry(int32_t new_kind, int32_t new_id, std::wstring new_text, bool new_flag);

  int32_t kind = 0;
  std::wstring name;
  int32_t id = 0;
  std::wstring text;
  bool flag = false;
};

}  // namespace pls
