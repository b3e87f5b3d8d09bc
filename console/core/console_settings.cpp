/*
 * Translates between the text settings of session records, the numbered keys of parameter bags and
 * the serialized room message. The session list is built from a session's kind, its connection
 * data and its flags, and those flags are what RecordRemoteRoomLogin and ApplyAddedRoomFlags
 * write. Flags go through one convention, "on" or not set, so a login or password reaches an entry
 * only while its flag is on. Window geometry goes both ways through one ordered table of setting
 * names.
 */
#include "console/core/console_settings.h"

#include <cstdlib>
#include <limits>

#include "console/core/room_messages.h"
#include "console/core/session_keys.h"
#include "messages/room.pb.h"

namespace pls {
namespace {

// The position is the bag key less one: left is key 1 and the splitter key 5. Storing and reading
// both walk this table, so a changed order changes the meaning of the keys for the main window.
constexpr const char* geometry_keys[] = {main_window_left_setting, main_window_top_setting, main_window_width_setting,
                                         main_window_height_setting, main_window_splitter_setting};

// strtoll stops at the first character that is no digit ("12px" gives 12) and saturates at the
// 64-bit limits, so even a twenty-digit text reaches the clamps below as a large number and comes
// out as 2147483647.
int32_t read_int32(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

bool SettingIsOn(const session_info_intf& session, const std::string& key, const std::string& section) {
  std::string value;
  return session.get_setting(key, value, section) && value == setting_on;
}

void SetFlagSetting(session_info_intf& session, const std::string& key, bool on, const std::string& section) {
  if (on) {
    session.set_setting(key, setting_on, section);
  } else {
    session.remove_setting(key, section);
  }
}

saved_session_entry SavedSessionEntry(const session_info_intf& session, const std::string& candidate) {
  saved_session_entry out;
  const int32_t kind = session.get_kind();
  const std::string name = session.get_name();
  connect_info info;
  session.get_connect_info(info);
  CParamBag entry;
  if (kind == session_kind_local) {
    entry.Set(CParamValue(1, name));
    entry.Set(CParamValue(2, uint8_t{session_kind_local}));
    out.selected = name == candidate;
  } else if (kind == session_kind_remote) {
    entry.Set(CParamValue(1, name));
    entry.Set(CParamValue(2, uint8_t{session_kind_remote}));
    entry.Set(CParamValue(3, info.address));
    entry.Set(CParamValue(4, info.port));
    const bool saved = SettingIsOn(session, save_session_setting);
    if (saved) {
      entry.Set(CParamValue(5, info.login));
      entry.Set(CParamValue(6, info.password));
      entry.Set(CParamValue(255, uint8_t{1}));
    }
    out.selected = saved && name == candidate;
  } else if (kind == session_kind_remote_room) {
    // The room's name from the connection data, where the other kinds use the session's name. Key
    // 6 differs as well: a one-byte flag here, the password for a remote server, so a reader has
    // to look at the kind in key 2 first.
    entry.Set(CParamValue(1, info.room));
    entry.Set(CParamValue(2, uint8_t{session_kind_remote_room}));
    entry.Set(CParamValue(3, info.room_server_address));
    entry.Set(CParamValue(4, info.room_server_port));
    if (SettingIsOn(session, save_password_setting)) {
      entry.Set(CParamValue(5, info.room_password));
      // Nested so that key 6 never appears without the password in key 5; a leftover "auto_logon"
      // alone has no effect.
      if (SettingIsOn(session, auto_logon_setting)) entry.Set(CParamValue(6, uint8_t{1}));
    }
  } else {
    return out;
  }
  out.entry = std::move(entry);
  return out;
}

void RecordRemoteRoomLogin(session_info_intf& session, const CParamBag& room_info) {
  const bool has_password = !RoomMsgGetPassword(room_info).empty();
  // Compared as a signed number: a value with the top bit set, such as 0xFFFFFFFF, becomes -1 and
  // counts as not chosen.
  const bool auto_logon = static_cast<int32_t>(RoomMsgGetAutoConnect(room_info)) > 0;
  session.set_setting(room_address_setting, RoomMsgGetAddress(room_info));
  SetFlagSetting(session, save_password_setting, has_password);
  SetFlagSetting(session, auto_logon_setting, has_password && auto_logon);
}

void StoreWindowGeometry(session_info_intf& settings, const CParamBag& request) {
  int key = 1;
  for (const char* setting : geometry_keys) {
    settings.set_setting(setting, std::to_string(request.Get(key++).GetInt()));
  }
}

void ReadWindowGeometry(const session_info_intf& settings, CParamBag& answer) {
  int key = 1;
  for (const char* setting : geometry_keys) {
    std::string value;
    if (settings.get_setting(setting, value)) answer.Set(CParamValue(key, read_int32(value)));
    // Advances for a missing setting too, so the later values keep their own keys.
    ++key;
  }
}

std::optional<remote_room_record> ParseRoomConnectInfo(const std::string& bytes) {
  dovatrek_server_console_net::room_connect_info message;
  if (!message.ParseFromString(bytes)) return std::nullopt;
  // Checked before the cast, which would otherwise turn 70000 into 4464 without notice.
  if (message.port() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  remote_room_record record;
  record.room = message.room();
  record.address = message.address();
  record.port = static_cast<uint16_t>(message.port());
  record.password = message.password();
  record.save_password = message.save_password();
  record.auto_logon = message.auto_logon();
  return record;
}

connect_info RemoteRoomConnectInfo(const remote_room_record& record) {
  connect_info info;
  info.SetRemoteRoom(record.address, record.port, record.room, record.password);
  return info;
}

void ApplyAddedRoomFlags(session_info_intf& session, const remote_room_record& record) {
  // Leaves both flags as they were, even when an earlier choice had set them.
  if (record.password.empty() || !record.save_password) return;
  session.set_setting(save_password_setting, setting_on);
  if (record.auto_logon) session.set_setting(auto_logon_setting, setting_on);
}

}  // namespace pls
