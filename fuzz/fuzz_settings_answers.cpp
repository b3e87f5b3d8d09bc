// The core module passes on what a server sends: any answer to a configuration or profile load, and any
// bag of refused parameters, must fill or mark the room settings pages without a crash, and a mark only
// ever names a control of the window.
//
// Input: one byte choosing the bag's use, one byte choosing the page, then a serialized bag.
//   use 0: the answer to 3173 (a configuration load) of the page (10, 11 or 19)
//   use 1: the answer to 3176 (a profile load) of the page (14, 15 or 16)
//   use 2: the answer to 3163 asked before a first remote-access password, then page 11 applied
//   use 3: a 3190 bag of refused room parameters
//   use 4: a 3167 bag of refused server parameters
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/main/testing/fake_core_module.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/controls/control_wnd.h"
#include "fuzz/fuzz_main_window.h"
#include "fuzz/fuzz_thread_end.h"

namespace pls {
namespace {

using fuzzing::pump;

// The shell, the scripted core and the window with one online room selected live for the whole run: making
// the window from the skin for every input would leave little time for the inputs themselves. No dialogs
// module is on the bus, so a question the window asks is left unanswered (as closed) and no box piles up.
struct window_setup {
  window_setup() {
    shell.modules = {&module, &core};
    fuzzing::start_main_window(shell);
    CMainDlg* made = module.window();
    if (!made || !fuzzing::select_online_room(*made)) std::abort();
  }
  // The engine's quit, as the program ends.
  ~window_setup() {
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    shell.SendMessage(bus_quit, 0, nullptr);
    pump();
    shell.modules.clear();
    shell.delete_closed();
  }
  CMainDlg* dlg() { return module.window(); }
  fuzzing::small_window_shell<testing::dialogs_shell> shell{1};
  CMainModule module{&shell};
  testing::fake_core_module core{&shell};
};

window_setup* the_setup = nullptr;

constexpr int config_pages[] = {PAGE_ROOM_COMMON, PAGE_ROOM_PASSWORD_PROTECT, PAGE_ROOM_MOTD};
constexpr int profile_pages[] = {PAGE_ROOM_PROFILE, PAGE_ROOM_PROFILE_COMMENTS, PAGE_ROOM_ACCOUNT};

void check_marks(window_setup& h) {
  for (HWND marked : h.dlg()->marked_controls())
    if (!marked || !h.dlg()->FindChildByHwnd(marked)) abort();
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The window is made before the first input, so no input pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_setup = new window_setup;
  fuzzing::when_thread_ends([] { delete the_setup; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  window_setup& h = *the_setup;
  CMainDlg* dlg = h.dlg();
  if (!dlg) abort();
  const int use = data[0] % 5;
  const int choice = data[1] % 3;
  CParamBag bag;
  if (!bag.Parse(reinterpret_cast<const char*>(data + 2), size - 2)) bag.Clear();
  const auto replace = [bag](CParamBag& out) {
    const int code = out.GetCode();
    out = bag;
    out.SetCode(code);
  };

  // The values an earlier input loaded into a page stay: each use below loads the page it works on, or
  // marks controls by name only, which no value changes.
  for (int code : {3163, 3173, 3175, 3176}) h.core.answer(code, [](CParamBag&) {});
  // Each input starts from a page that is not waiting for anything.
  dlg->SetSynchronizing(0, 1);
  dlg->ClearInvalidMarks();
  switch (use) {
    case 0:
      h.core.answer(3173, replace);
      dlg->ShowRoomPage(config_pages[choice], 1);
      break;
    case 1:
      h.core.answer(3176, replace);
      dlg->ShowRoomPage(profile_pages[choice], 1);
      break;
    case 2: {
      h.core.answer(3163, replace);
      h.core.answer(3173, [](CParamBag& out) { out.Set(CParamValue(255, int32_t{0})); });
      h.core.answer(3175, [](CParamBag& out) { out.Set(CParamValue(255, int32_t{20})); });
      dlg->ShowRoomPage(PAGE_ROOM_PASSWORD_PROTECT, 1);
      if (auto* remote = dynamic_cast<ISettingsParamTS*>(
              dlg->FindChild(L"settings_general_password_protect_remote_access_password_edit"))) {
        remote->SetValue(L"remote1", 0);
        if (auto* retype = dynamic_cast<ISettingsParamTS*>(
                dlg->FindChild(L"settings_general_password_protect_remote_access_retype_password_edit")))
          retype->SetValue(L"remote1", 0);
      }
      dlg->ApplyPage(PAGE_ROOM_PASSWORD_PROTECT);
      break;
    }
    case 3:
      dlg->ShowRoomPage(config_pages[choice], 0);
      dlg->OnRoomConfigRejected(&bag);
      break;
    default: dlg->OnServerConfigRejected(&bag); break;
  }
  pump();
  check_marks(h);
  h.shell.delete_closed();
  // What the shell and the core recorded goes with the input that made it (kept to the next input, it would
  // count as memory this input kept and have every input checked again for leaks), and no answer this input
  // scripted is left for the next.
  h.shell.clear_messages();
  h.shell.opened.clear();
  h.core.clear();
  for (int code : {3163, 3173, 3175, 3176}) h.core.answer(code, [](CParamBag&) {});
  return 0;
}

}  // namespace pls
