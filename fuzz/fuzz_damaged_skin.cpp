// A user's skin may describe the main window with any named element missing or of another kind: the
// window made from such a description must open, work through every page, navigation step and key, and
// close without a fault.
//
// Input: one byte choosing the part of the window to work through (a page with its keys, the navigation,
// or the strength indicators and the synchronizing state; without or with a session), then one byte per
// named element of the built-in skin's main window, in the description's order (0 mod 16 removes the
// element, 1..12 mod 16 turn it into another kind, the rest keep it); elements past the end of the input
// stay as they are. The empty input works through the whole undamaged window. Working through every part
// for each input took seconds; one part per input lets the fuzzer reach them all over its inputs.
#include <cstdint>
#include <cstdlib>

#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/main/factories/control_factories.h"
#include "console/main/testing/damaged_window.h"
#include "console/main/window/main_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/core/description_keys.h"
#include "fuzz/fuzz_main_window.h"

namespace pls {
namespace {

// The shell lives for the whole run; each input makes and closes one window on it.
struct damaged_setup {
  damaged_setup() {
    UseSkinControls();
    ISkinEngine* skin = shell.GetSkinEngine();
    whole = skin ? skin->GetWindowDescription(main_codes::main_window_description) : CParamBag();
    // Every relayout and paint makes back buffers of the window's whole size, pixel by pixel under the
    // sanitizers: at the skin's own size each input took most of a minute.
    if (whole.GetCount() != 0) {
      whole.Set(CParamValue(toolkit_keys::dialog_min_size, point32{1, 1}));
      whole.Set(CParamValue(toolkit_keys::dialog_default_size, point32{1, 1}));
    }
    walk = testing::damage_walk(whole);
  }
  testing::dialogs_shell shell;
  CParamBag whole;
  // The built-in window's elements read once: each input copies only the ones its bytes change.
  testing::damage_walk walk{CParamBag()};
};

damaged_setup* the_setup = nullptr;

// The GUI layer frees the window menus of windows that are gone when it next looks one up. A look-up at
// the input's end has this input's freed within it: left to the next input, they would count as memory
// this input kept, and have the input run a second time for a leak check.
void free_records_of_gone_windows() { ::GetSystemMenu(nullptr, FALSE); }

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The shell and its skin are made before the first input, so no input pays for them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_setup = new damaged_setup;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  damaged_setup* setup = the_setup;
  // Without the built-in window nothing would be tried: a broken harness, not a pass.
  if (setup->whole.GetCount() == 0) std::abort();
  const testing::window_pumps pumps{fuzzing::pump, fuzzing::pump, [setup] { setup->shell.delete_closed(); }};
  const int part = size == 0 ? -1 : data[0];
  const uint8_t* damage = size == 0 ? data : data + 1;
  const size_t damage_size = size == 0 ? 0 : size - 1;
  int saved_x = 0;
  if (testing::drive_damaged_window(setup->walk.apply(testing::byte_damage(damage, damage_size)), setup->shell, pumps,
                                    saved_x, part) &&
      saved_x != 20)
    std::abort();
  // What the shell recorded goes with the input that made it: kept to the next input, it would count as
  // memory this input kept and have every input checked again for leaks.
  setup->shell.clear_messages();
  setup->shell.opened.clear();
  free_records_of_gone_windows();
  return 0;
}

}  // namespace pls
