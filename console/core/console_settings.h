#pragma once
// What the core module reads from and writes to the settings of saved sessions: the entries of the saved
// sessions that the main window gets at start-up, the settings a remote room's log-in records, the main
// window's geometry, and the remote-room connection that the main window hands over. Pure functions over a
// session record (whose own lock guards its settings) and bags; the caller takes and releases the sessions.
#include <cstdint>
#include <optional>
#include <string>

#include "console/client/connect_info.h"
#include "console/client/session_info.h"
#include "console/core/room_reports.h"
#include "console/shell/param_bag.h"

namespace pls {

// A flag setting counts as set only when its value is "on" exactly.
bool SettingIsOn(const session_info_intf& session, const std::string& key, const std::string& section = "");
// "on", or the key removed.
void SetFlagSetting(session_info_intf& session, const std::string& key, bool on, const std::string& section = "");

// A saved session as the start-up list shows it, and whether it is the one to start.
struct saved_session_entry {
  std::optional<CParamBag> entry;  // none for the settings session
  bool selected = false;
};
// Local server: {1 name, 2 byte 2}, selected when named `candidate`. Remote server: {1 name, 2 byte 3,
// 3 address, 4 port}, with {5 login, 6 password, 255 byte 1} only when "save_session" is on, selected when
// named `candidate` and saved so. Remote room: {1 room, 2 byte 4, 3 server address, 4 port}, with
// {5 password} only when "save_password" is on and then {6 byte 1} when "auto_logon" is on.
saved_session_entry SavedSessionEntry(const session_info_intf& session, const std::string& candidate);

// A remote room that logged in: "room_address" = key 4 of its room-info message; "save_password" on when the
// message's password (key 6) is not empty, else removed; "auto_logon" on when, besides, key 16 is above 0,
// else removed.
void RecordRemoteRoomLogin(session_info_intf& session, const CParamBag& room_info);

// Keys 1 to 5 of the request (left, top, width, height, splitter position) stored as signed decimal texts.
void StoreWindowGeometry(session_info_intf& settings, const CParamBag& request);
// Each stored value as a 32-bit number under its key; a text that is no number reads as 0 and one out of
// range as the nearest 32-bit value.
void ReadWindowGeometry(const session_info_intf& settings, CParamBag& answer);

// A serialized room connection message from the main window; none when it does not parse or its port does
// not fit 16 bits.
std::optional<remote_room_record> ParseRoomConnectInfo(const std::string& bytes);
// The connection data of a remote-room session.
connect_info RemoteRoomConnectInfo(const remote_room_record& record);
// A remote room being added: with a password kept by choice "save_password" becomes on and, with logging on
// by itself chosen too, "auto_logon"; neither is removed here.
void ApplyAddedRoomFlags(session_info_intf& session, const remote_room_record& record);

}  // namespace pls
