#pragma once
// What the main window's fuzz targets share: the message pump, the window's start and the online local room
// their inputs work on.
#include "console/gui/window/win_window.h"
#include "console/main/factories/control_factories.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/fake_skin_engine_testutil.h"
#include "console/toolkit/core/description_keys.h"

namespace pls::fuzzing {

// The skin as it is, except that the main window may be made as small as `side` pixels square. Every
// relayout and paint of the window makes back buffers of its whole size, pixel by pixel under the
// sanitizers: at the skin's own minimum they take nearly all of each input's time.
class small_window_skin final : public testing::forwarding_skin_engine {
 public:
  small_window_skin(ISkinEngine& skin, int side) : forwarding_skin_engine(skin), side_(side) {}
  CParamBag GetWindowDescription(int32_t control_id) override {
    CParamBag d = forwarding_skin_engine::GetWindowDescription(control_id);
    if (control_id == main_codes::main_window_description && d.Get(toolkit_keys::dialog_min_size).GetKey() != -1) {
      d.Set(CParamValue(toolkit_keys::dialog_min_size, point32{side_, side_}));
      d.Set(CParamValue(toolkit_keys::dialog_default_size, point32{side_, side_}));
    }
    return d;
  }

 private:
  const int side_;
};

// A shell (one of the tests' shells with the built-in skin) whose main window may be made small.
template <typename Shell>
class small_window_shell : public Shell {
 public:
  explicit small_window_shell(int side) : small_(*Shell::GetSkinEngine(), side) {}
  ISkinEngine* GetSkinEngine() override { return &small_; }

 private:
  small_window_skin small_;
};

inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The engine's start on the shell's bus, with the program's own element creators: the main module there
// makes its window.
inline void start_main_window(IPLSEngine& shell) {
  UseSkinControls();
  CParamBag init(bus_init);
  shell.SendMessage(bus_init, 0, &init);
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
