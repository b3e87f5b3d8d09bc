#pragma once
// The console's own settings as the views read and write them through queries, and what the core module
// records when a session logs in: kept in the control client's saved sessions through the flat interface.
// Run on the GUI thread; every session taken here is released before returning.
#include <cstdint>

#include "console/client/session_info.h"
#include "console/shell/param_bag.h"

namespace pls {

// The settings session "$_common_settings_$" with a reference the caller releases; null when it does not
// exist. With `create` a missing one is made (kind 0) and registered under its name.
session_info* TakeSettingsSession(bool create);

// Hidden banner (read 1054, write 1055): {1 32-bit 1} when on; writing {1 value} switches it.
void ReadHideBanner(CParamBag& bag);
void WriteHideBanner(const CParamBag& bag);
// The main window's geometry (read 3045, write 3046).
void ReadWindowGeometryQuery(CParamBag& bag);
void WriteWindowGeometryQuery(const CParamBag& bag);
// Stopping the service on exit (read 3052, write 3053): the text the view sent, under key 1.
void ReadStopServiceOnExit(CParamBag& bag);
void WriteStopServiceOnExit(const CParamBag& bag);
// Whether a room shows popups (3202 {1 byte session kind, 2 room}): {3 byte 1} when its setting is on. A
// server's room reads the current full-control session's section of the room; a remote room its own
// saved session.
void ReadPopupNotification(CParamBag& bag, int32_t current_session_id);

// A session that logged in, from the core module's own 3136 {1 session id, 2 kind, 3 name, 4 list}: a full
// control session becomes "last_fullctrl" of the settings session when that exists; a remote room records
// its address and whether it keeps its password and logs on by itself.
void RecordLogin(const CParamBag& bag);

}  // namespace pls
