/*
 * Runs the console's modules on a test shell and drives the window they make. The constructor
 * builds the modules and lists them on the bus, start() brings the window up with a broadcast, and
 * quit() takes everything down again; the destructor calls quit() too, so a test may quit early.
 * The lookups give null when there is no main window, and the helpers build on them. Clicks and
 * keys go through the message loop, while sessions, rooms and enabled states are set by direct
 * calls on the dialog's objects.
 */
#include "console/main/testing/main_window_fixture_testutil.h"

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/simple_dlg.h"
#include "console/main/factories/control_factories.h"
#include "console/main/popups/popup_module.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/testing/loop_steps.h"

namespace pls::testing {

main_window_fixture::main_window_fixture() {
  UseSkinControls();
  // The loop stays registered until the destructor has run quit(), so windows being destroyed can
  // still reach it.
  _Module.AddMessageLoop(&loop);
  main_module = std::make_unique<CMainModule>(&shell);
  dialogs = std::make_unique<CSimpleDialogsModule>(&shell);
  dialogs->SetTextMeasurer(&measurer);
  popups = CreatePopupDialogsModule(&shell);
  bus();
}

void main_window_fixture::main_and_core_only() {
  // The dialogs and popup modules stay allocated but off the bus; quit() still frees them.
  main_and_core_only_ = true;
  bus();
}

// The bus list gets bare pointers while the unique_ptrs keep ownership, so it must be rebuilt here
// after a module is replaced and before the next message is sent.
void main_window_fixture::bus() {
  if (!main_module) main_module = std::make_unique<CMainModule>(&shell);
  if (main_and_core_only_)
    shell.modules = {main_module.get(), &core};
  else
    shell.modules = {main_module.get(), dialogs.get(), &core, popups.get()};
}

main_window_fixture::~main_window_fixture() {
  quit();
  _Module.RemoveMessageLoop();
}

bool main_window_fixture::start() {
  CParamBag init(bus_init);
  shell.SendMessage(bus_init, 0, &init);
  gui.pump();
  return window() != nullptr;
}

CMainDlg* main_window_fixture::open() { return start() ? dlg() : nullptr; }

void main_window_fixture::quit() {
  // An empty list marks a fixture that has already quit, which makes a second call harmless.
  if (shell.modules.empty()) return;
  shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
  shell.SendMessage(bus_quit, 0, nullptr);
  gui.pump();
  // The list is emptied before the modules are freed, so nothing sent during their destruction
  // goes to a dangling pointer. The second pump then handles what they posted, and only after it
  // are the closed windows deleted.
  shell.modules.clear();
  popups.reset();
  dialogs.reset();
  main_module.reset();
  gui.pump();
  shell.delete_closed();
}

HWND main_window_fixture::window() const {
  CMainDlg* d = dlg();
  return d ? d->GetHwnd() : nullptr;
}

IObjectTS* main_window_fixture::child(const std::wstring& name) const {
  CMainDlg* d = dlg();
  return d ? d->FindChild(name) : nullptr;
}

HWND main_window_fixture::child_window(const std::wstring& name) const {
  IObjectTS* c = child(name);
  return c ? c->GetHwnd() : nullptr;
}

CTreeRoomsTS* main_window_fixture::room_tree() const {
  CMainDlg* d = dlg();
  return d ? d->GetRoomTree() : nullptr;
}

void main_window_fixture::click(const std::wstring& name) {
  HWND h = child_window(name);
  ASSERT_NE(h, nullptr) << "no window for " << std::string(name.begin(), name.end());
  RECT r{};
  ::GetClientRect(h, &r);
  click_at(h, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
}

void main_window_fixture::click_at(HWND h, int x, int y) {
  POINT at{x, y};
  ::ClientToScreen(h, &at);
  // Through the loop, as the program's own loop runs it: the window's filters see the button go down
  // while the focus is still where the user was.
  gui::input_mouse_move(at);
  pump_loop();
  gui::input_mouse_button(WM_LBUTTONDOWN, at);
  pump_loop();
  gui::input_mouse_button(WM_LBUTTONUP, at);
  pump_loop();
}

void main_window_fixture::pump_loop() { testing::pump_loop(loop); }

void main_window_fixture::key_in(const std::wstring& name, int vk, std::initializer_list<int> modifiers) {
  HWND h = child_window(name);
  // A missing window is no failure here: the keys then go to whatever has the focus.
  if (h) ::SetFocus(h);
  pump_loop();
  // Modifiers go down before the key and come up only after it, so an accelerator finds them held
  // when the key arrives.
  for (int m : modifiers) gui::input_key(m, true);
  pump_loop();
  gui::input_key(vk, true);
  pump_loop();
  gui::input_key(vk, false);
  pump_loop();
  for (int m : modifiers) gui::input_key(m, false);
  pump_loop();
}

std::vector<HWND> main_window_fixture::shown_over_window() const {
  std::vector<HWND> out;
  for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT))
    if (w != window() && ::IsWindowVisible(w)) out.push_back(w);
  return out;
}

HWND main_window_fixture::question(int dialog_id) const {
  return dialogs ? dialogs->FindDialogWindow(dialog_id) : nullptr;
}

void main_window_fixture::answer(int dialog_id, int answer_code) {
  HWND box = question(dialog_id);
  ASSERT_NE(box, nullptr) << "no question " << dialog_id;
  // Any code other than 1 and 2, not just 0, is sent as a cancel.
  const int id = answer_code == 1   ? simple_dlg_names::button1_id
                 : answer_code == 2 ? simple_dlg_names::button2_id
                                    : IDCANCEL;
  ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  gui.pump();
}

void main_window_fixture::give_session(int32_t session_id, int32_t kind) {
  CMainDlg* d = dlg();
  ASSERT_NE(d, nullptr);
  d->connection().kind = kind;
  d->connection().session_id = session_id;
}

void main_window_fixture::add_room(int32_t kind, const std::wstring& name, int32_t state, int32_t session_id) {
  CTreeRoomsTS* tree = room_tree();
  ASSERT_NE(tree, nullptr);
  RoomInfoValues values;
  values.session_id = session_id;
  values.session_kind = kind;
  values.name = name;
  values.state = state;
  tree->AddRoom(values);
  gui.pump();
}

std::vector<main_window_fixture::asked> main_window_fixture::questions() const {
  std::vector<asked> out;
  // Reads the shell's record of requests, so boxes already answered are included. Key 254 holds
  // the attached bag as bytes, which Parse unpacks.
  for (const CParamBag& r : shell.dialog_requests()) {
    CParamBag attached;
    attached.Parse(r.Get(254).GetBytes());
    out.push_back({r.Get(2).GetInt(), r.Get(5).GetWString(), attached});
  }
  return out;
}

void main_window_fixture::enable(const wchar_t* name, bool on) {
  IObjectTS* c = child(name);
  ASSERT_NE(c, nullptr);
  c->Enable(on ? TRUE : FALSE);
}

void main_window_fixture::select_room(int32_t kind, const std::wstring& name, int32_t state, int32_t session_id) {
  // For a remote room the connection keeps the session it has; session_id then goes only into the
  // tree row.
  if (kind != session_kind_remote_room) give_session(session_id, kind);
  add_room(kind, name, state, session_id);
  ASSERT_TRUE(room_tree()->SelectRoom(kind, name));
  gui.pump();
  dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
  // Done after ShowPage, so the button ends up disabled whatever state showing the page left it
  // in.
  enable(L"settings_apply_button", false);
  gui.pump();
}

}  // namespace pls::testing
