/*
 * Fills the view records from incoming values. A room row copies a whole set of room-info values
 * over its base part, then derives its logon fields by one rule on creation and another on update.
 * The connection and pending-selection setters reset the record first, so nothing from an earlier
 * use shows through.
 */
#include "console/shell/records/view_records.h"

#include <utility>

namespace pls {

CTreeRoomsItem::CTreeRoomsItem(const RoomInfoValues& values) {
  CopyValues(values);
  // A room that signs on at its server's start has its password kept there, even when not handed out.
  auto_logon = (flags & room_flag_auto_sign_on) != 0;
  save_password = !saved_password.empty() || IsPasswordKept();
  pending_auto_connect = (flags & room_flag_auto_sign_on) != 0;
}

// Never turns auto_logon on, only off when the password is empty, unlike the constructor, which
// sets it from the flag bit.
void CTreeRoomsItem::Assign(const RoomInfoValues& values) {
  CopyValues(values);
  // A room that now has its password needs no automatic connect waiting for one.
  if (!password.empty()) pending_auto_connect = false;
  save_password = !saved_password.empty();
  if (saved_password.empty()) auto_logon = false;
}

void CTreeRoomsItem::CopyValues(const RoomInfoValues& values) {
  // Assigns the base part alone, so error_text, tree_item and pending_auto_connect keep their
  // values.
  static_cast<RoomInfoValues&>(*this) = values;
  saved_password = values.password;
}

// Without bit 3 the other bits count for nothing; with it, bit 5 outranks bit 4, so bits 3, 4 and
// 5 together give owner.
user_role RoleOf(const CUserItem& user) {
  if (!user.HasFlagBit3()) return user_role::user;
  if (user.HasFlagBit5()) return user_role::owner;
  if (user.HasFlagBit4()) return user_role::friend_role;
  return user_role::operator_role;
}

CServerConnection::CServerConnection(int32_t kind) : kind(kind) {
  if (kind == session_kind_local) name = local_session_name_w;
}

void CServerConnection::SetLocal() {
  Clear();
  kind = session_kind_local;
}

// The texts arrive by value, so Clear cannot empty them even if the caller passes this record's
// own fields.
void CServerConnection::SetRemote(std::wstring new_address, uint16_t new_port, std::wstring new_login,
                                  std::wstring new_password, bool new_save_password) {
  Clear();
  kind = session_kind_remote;
  address = std::move(new_address);
  port = new_port;
  login = std::move(new_login);
  password = std::move(new_password);
  save_password = new_save_password;
}

void CPendingSelection::SetItem(int32_t new_kind, std::wstring new_name) {
  Clear();
  kind = new_kind;
  name = std::move(new_name);
}

void CPendingSelection::SetEntry(int32_t new_kind, int32_t new_id, std::wstring new_text, bool new_flag) {
  Clear();
  kind = new_kind;
  id = new_id;
  text = std::move(new_text);
  flag = new_flag;
}

}  // namespace pls
