// The main window takes the core module's notifications and module messages, whose bags come from what
// servers report and from the saved-session store: any bag under any notification code the window knows
// (and the codes around them), as the saved-session list, or as a question's answer (names with "%n%s", NUL
// or 10,000 characters; counts above the keys present; unknown kinds and states; nested bags that do not
// parse) must leave the window standing with its room tree and user tree consistent.
//
// Input: records of one selector byte, a two-byte little-endian length and that many bytes of a serialized
// bag. The selector picks the message: below 101 notification 3134 + selector, below 200 the saved-session
// list, below 240 a question's answer, else a notification of a code the selector picks, with no bag.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/tree_checks.h"
#include "console/main/trees/user_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "fuzz/fuzz_main_window.h"
#include "fuzz/fuzz_thread_end.h"

namespace pls {
namespace {

// The notifications from the first to the operation result.
constexpr int first_code = NTF_SESSION_CONNECTING;
constexpr int codes = NTF_OPERATION_RESULT - NTF_SESSION_CONNECTING + 1;

// Painting the whole window after every record would take nearly all the run under the sanitizers: records
// only mark what needs painting, and each input ends with one real paint of what they left.
void pump(bool paint) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT && !paint) {
      ::ValidateRect(m.hwnd, nullptr);
      continue;
    }
    DispatchMessageW(&m);
  }
}

// The shell and the window live for the whole run: making the window from the skin for every input would
// leave little time for the inputs themselves.
struct world {
  world() {
    shell.module = module.get();
    module->HandleMessage(bus_init, 0, nullptr);
    pump(true);
    if (!module->window()) std::abort();
    // Every page switch lays the window out again into its back buffer, pixel by pixel under the
    // sanitizers: the smallest size the window takes keeps that cheap.
    ::SetWindowPos(module->window()->GetHwnd(), nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump(true);
  }
  // The engine's quit, as the program ends.
  ~world() {
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    shell.SendMessage(bus_quit, 0, nullptr);
    pump(false);
    shell.module = nullptr;
    module.reset();
    pump(false);
    ReleaseWaitingNow();
    // Windows that ended hand themselves over for deletion, as to the engine's action thread.
    for (ISelfDestroyerGUIEngine* action : shell.actions()) action->DestroySelf();
    shell.actions().clear();
  }
  fuzzing::small_window_shell<testing::builtin_skin_shell> shell{1};
  std::unique_ptr<CMainModule> module = std::make_unique<CMainModule>(&shell);
};

world* the_world = nullptr;

void check(CMainDlg& dlg) {
  CTreeRoomsTS* rooms = dlg.GetRoomTree();
  CTreeUsersTS* users = dlg.GetUsersTree();
  if (!rooms || !users) std::abort();
  if (!CheckRoomTree(*rooms).empty() || !CheckUserTree(*users).empty()) std::abort();
  if (!::IsWindow(dlg.GetHwnd())) std::abort();
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The window is made before the first input, so no input pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_world = new world;
  fuzzing::when_thread_ends([] { delete the_world; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  world* w = the_world;
  CMainDlg& dlg = *w->module->window();
  // The window is not reset between inputs:
  // the sessions, rooms and users earlier inputs reported stay in its trees, since undoing them would take
  // the notifications this target fuzzes and remaking the window takes seconds. What is checked holds in
  // every state the window reaches, but a fault that needs an earlier input's rows shows only when the
  // inputs are replayed together, as the corpus replay does.
  size_t at = 0;
  // Most records switch pages, and a page switch lays the whole window out again: a few dozen records make
  // any sequence worth trying, thousands only make the input slow.
  int records = 0;
  while (size - at >= 3 && records++ < 48) {
    const uint8_t selector = data[at];
    size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) length = size - at;
    CParamBag bag;
    bag.Parse(reinterpret_cast<const char*>(data + at), length);
    at += length;
    if (selector < codes) {
      const int code = first_code + selector;
      bag.SetCode(code);
      w->shell.SendMessage(bus_notification, code, &bag);
    } else if (selector < 200) {
      bag.SetCode(MSG_SAVED_SESSIONS);
      w->shell.SendMessage(bus_module_message, MSG_SAVED_SESSIONS, &bag);
    } else if (selector < 240) {
      bag.SetCode(MM_SIMPLE_DIALOG_CLOSED);
      w->shell.SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &bag);
    } else {
      w->shell.SendMessage(bus_notification, first_code + (selector - 240) * 7 % codes, nullptr);
    }
    pump(false);
    check(dlg);
  }
  // The window's timers (the local session's retry) run on the layer's clock; whatever they do must keep the
  // trees consistent too.
  pump(true);
  check(dlg);
  // Windows that ended hand themselves over for deletion, as to the engine's action thread.
  for (ISelfDestroyerGUIEngine* action : w->shell.actions()) action->DestroySelf();
  w->shell.actions().clear();
  // What the shell recorded goes with the input that made it: kept to the next input, it would count as
  // memory this input kept and have every input checked again for leaks.
  w->shell.clear_messages();
  return 0;
}

}  // namespace pls
