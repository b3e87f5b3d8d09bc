#pragma once
// What the main window's fuzz targets share: the message pump, the window's start and the online local room
// their inputs work on.
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/gui/window/win_window.h"
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/main/factories/control_factories.h"

namespace pls::fuzzing {

inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The engine's start on the shell's bus, with the program's own element creators: the main module there
// makes its window.
inline void start_main_window(IPLSEngine& shell) {
  UseSkinControls();
  CParamBag init(1025);
  shell.SendMessage(1025, 0, &init);
  pump();
}

// The window gets a local session with one online room, "Lobby", selected as a click would select it.
inline bool select_online_room(CMainDlg& dlg) {
  CTreeRoomsTS* tree = dlg.GetRoomTree();
  if (!tree) return false;
  dlg.connection().kind = session_kind_local;
  dlg.connection().session_id = 7;
  RoomInfoValues room;
  room.session_id = 7;
  room.session_kind = session_kind_local;
  room.name = L"Lobby";
  room.state = room_state_online;
  tree->AddRoom(room);
  const bool selected = tree->SelectRoom(session_kind_local, L"Lobby");
  pump();
  return selected;
}

}  // namespace pls::fuzzing
