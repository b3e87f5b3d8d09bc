#pragma once
// The room settings pages' test fixture: the main window with a session and one selected room row, and
// helpers that read and set the pages' controls by name and script the fake core's answers of the room
// requests. Test thread only.
#include <string>
#include <vector>

#include "console/main/testing/main_window_fixture_testutil.h"

namespace pls::testing {

struct room_settings_fixture : main_window_fixture {
  // Starts the window; with a room, gives the session and selects a row of that kind and state.
  void open_room(const std::wstring& room = L"Lobby", int32_t state = room_state_online,
                 int32_t kind = session_kind_local);

  // The value of a settings control (ISettingsParamTS), or "(none)".
  std::wstring value(const std::wstring& name);
  // Sets a settings control's value with access 0 (enabled).
  void set_value(const std::wstring& name, const std::wstring& text);
  // The text of an edit, replaced through the window (the edit reports its change).
  std::wstring text(const std::wstring& name);
  void type_text(const std::wstring& name, const std::wstring& text);
  bool enabled(const std::wstring& name);
  bool visible(const std::wstring& name);
  bool apply_enabled() { return enabled(L"settings_apply_button"); }
  // The names of the marked controls, in their order.
  std::vector<std::wstring> marks();
  // The texts of the simple dialogs asked for, in order.
  std::vector<std::wstring> boxes();
  // Closes the open box without a dialog id (an error box), so that the window takes clicks again.
  void close_box();
  // The configuration answer of 3173 for the names asked: each name gets values[name] or "" with access 0.
  void answer_room_config(const std::vector<std::pair<std::wstring, std::wstring>>& values, int32_t access = 0);
  std::wstring room;
};

}  // namespace pls::testing
