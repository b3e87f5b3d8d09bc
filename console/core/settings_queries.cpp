/*
 * Carries settings between parameter bags and the control client's saved sessions. Readers take
 * the settings session without creating it, writers create it when missing, and a session_ref
 * gives the reference back on return. When that session is missing, a reader leaves the bag as it
 * was, so an absent key is the answer. The popup query and the login record also work on other
 * sessions, found by id or by name.
 */
#include "console/core/settings_queries.h"

#include <string>

#include "console/client/sdk.h"
#include "console/core/console_settings.h"
#include "console/core/room_messages.h"
#include "console/core/session_keys.h"
#include "console/core/session_ref.h"

namespace pls {
namespace {

using namespace client;

session_info* saved(const std::string& name) {
  session_info* s = nullptr;
  return sdk_get_saved_session(name.c_str(), &s) == sdk_ok ? s : nullptr;
}

}  // namespace

session_info* TakeSettingsSession(bool create) {
  if (session_info* s = saved(common_settings_name)) return s;
  if (!create) return nullptr;
  session_info* s = nullptr;
  if (sdk_create_session(session_kind_settings, &s) != sdk_ok || !s) return nullptr;
  // saved() returns null for any failure, so the new session is registered only when the store
  // says outright that the name does not exist.
  if (sdk_saved_session_exists(common_settings_name) == sdk_no_such_session) {
    sdk_save_session(common_settings_name, s);
  }
  return s;
}

void ReadHideBanner(CParamBag& bag) {
  session_ref settings(TakeSettingsSession(false));
  if (settings && SettingIsOn(*settings, hide_banner_setting)) bag.Set(CParamValue(1, int32_t{1}));
}

void WriteHideBanner(const CParamBag& bag) {
  session_ref settings(TakeSettingsSession(true));
  // Any nonzero value counts as on: a view that writes 7 later reads back 1.
  if (settings) SetFlagSetting(*settings, hide_banner_setting, bag.Get(1).GetInt() != 0);
}

void ReadWindowGeometryQuery(CParamBag& bag) {
  session_ref settings(TakeSettingsSession(false));
  if (settings) ReadWindowGeometry(*settings, bag);
}

void WriteWindowGeometryQuery(const CParamBag& bag) {
  session_ref settings(TakeSettingsSession(true));
  if (settings) StoreWindowGeometry(*settings, bag);
}

void ReadStopServiceOnExit(CParamBag& bag) {
  session_ref settings(TakeSettingsSession(false));
  std::string value;
  if (settings && settings->get_setting(stop_service_on_exit_setting, value)) bag.Set(CParamValue(1, value));
}

void WriteStopServiceOnExit(const CParamBag& bag) {
  session_ref settings(TakeSettingsSession(true));
  if (settings) settings->set_setting(stop_service_on_exit_setting, bag.Get(1).GetString());
}

void ReadPopupNotification(CParamBag& bag, int32_t current_session_id) {
  const uint8_t kind = bag.Get(1).GetByte();
  const std::string room = bag.Get(2).GetString();
  session_info* s = nullptr;
  std::string section;
  if (kind == session_kind_local || kind == session_kind_remote) {
    if (current_session_id == -1 || sdk_get_session(current_session_id, &s) != sdk_ok) return;
    section = room;
  } else if (kind == session_kind_remote_room) {
    s = saved(room);
  }
  // At this point s is null or holds one reference, whichever branch ran, so a single session_ref
  // covers both lookups and the kinds that match neither.
  session_ref session(s);
  if (session && SettingIsOn(*session, show_popup_setting, section)) bag.Set(CParamValue(3, uint8_t{1}));
}

void RecordLogin(const CParamBag& bag) {
  const uint8_t kind = RoomMsgGetSessionKind(bag);
  // Other kinds leave before the lookup, so below this line a session that is not a remote room is
  // a full-control one.
  if (kind != session_kind_local && kind != session_kind_remote && kind != session_kind_remote_room) return;
  session_info* s = nullptr;
  if (sdk_get_session(RoomMsgGetSessionId(bag), &s) != sdk_ok) return;
  session_ref session(s);
  if (kind == session_kind_remote_room) {
    RecordRemoteRoomLogin(*session, RoomMsgGetList(bag));
    return;
  }
  session_ref settings(TakeSettingsSession(false));
  if (settings) settings->set_setting(last_fullctrl_setting, session->get_name());
}

}  // namespace pls
