#pragma once
// The fixture of the main window's tests: the console's four modules in the shell's order on the test
// shell's bus (the main module, the simple dialogs module, the fake core module, the popup dialogs
// module), the program's own element creators and built-in skin, and the GUI driver on a hand-driven
// clock. start() broadcasts the engine's start (bus_init), which makes and shows the main window; helpers
// click and press keys through the message loop, answer question boxes and put rooms into the room
// tree. A message loop is registered for the thread, so the window's key hook and accelerators see the
// keys the helpers press (pump_loop runs the loop's steps). The test program must link the built-in skin's resources
// (console_main_testing_testutil does). Test thread only.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/framework/message_loop.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/main/dialogs/fixed_measurer_testutil.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/testing/fake_core_module.h"
#include "console/main/testing/main_window_shell_testutil.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/records/view_records.h"

namespace pls {
class CTreeRoomsTS;
}

namespace pls::testing {

struct main_window_fixture : ::testing::Test {
  main_window_fixture();
  ~main_window_fixture() override;

  // The engine's start: the main window is made and shown. False when there is no window.
  bool start();
  // The same start, giving the window made (null when there is none).
  CMainDlg* open();
  // Puts only the main module and the fake core module on the bus (before the start), for tests of the
  // main module alone; every later bus() keeps to them.
  void main_and_core_only();
  // Puts the modules on the bus again, a main module made anew when a test has deleted it (the quit
  // needs one).
  void bus();
  // The engine's quit (bus_quit), then every box and closed window freed.
  void quit();

  CMainDlg* dlg() const { return main_module ? main_module->window() : nullptr; }
  HWND window() const;
  IObjectTS* child(const std::wstring& name) const;
  HWND child_window(const std::wstring& name) const;
  CTreeRoomsTS* room_tree() const;

  // The loop's steps until the queue is empty: every message offered to the window's filters first.
  void pump_loop();
  // A click of the element's window at its centre, through the real input path.
  void click(const std::wstring& name);
  // The same at a point of a window's client area.
  void click_at(HWND hwnd, int x, int y);
  // A key typed into the element's window (focus set there first), through the loop and its filters;
  // with the modifier keys held (VK_CONTROL, VK_MENU, VK_SHIFT) when given.
  void key_in(const std::wstring& name, int vk, std::initializer_list<int> modifiers = {});
  // The question box of the dialog id, or null.
  HWND question(int dialog_id) const;
  // The visible top-level windows besides the main window (a field's hint, a box), topmost first.
  std::vector<HWND> shown_over_window() const;
  // Answers the open box of the dialog id: 1 its first button, 2 its second, 0 Esc.
  void answer(int dialog_id, int answer_code);

  // The current connection gets a session (as a login would give it), without the bus.
  void give_session(int32_t session_id = 7, int32_t kind = session_kind_local);
  // A row put into the room tree through the tree's own operation.
  void add_room(int32_t kind, const std::wstring& name, int32_t state, int32_t session_id = 7);
  // The question boxes asked for since the start, as (dialog id, text, attached bag).
  struct asked {
    int id;
    std::wstring text;
    CParamBag attached;
  };
  std::vector<asked> questions() const;
  // Enables or disables the named control, which must exist.
  void enable(const wchar_t* name, bool on);
  // A row put into the tree (a room of a server gets a session of its kind first) and selected, its room
  // pages shown unmodified, as the room panel leaves them.
  void select_room(int32_t kind, const std::wstring& name, int32_t state, int32_t session_id = 7);

  gui::testing::gui_driver gui;
  CMessageLoop loop;
  main_window_shell shell;
  fixed_measurer measurer;
  std::unique_ptr<CMainModule> main_module;
  std::unique_ptr<CSimpleDialogsModule> dialogs;
  fake_core_module core{&shell};
  std::unique_ptr<IGUIModule> popups;

 private:
  bool main_and_core_only_ = false;
};

}  // namespace pls::testing
