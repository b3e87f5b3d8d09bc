// Dialog requests come from every module of the console, and the descriptions they are built on from user
// skins: any bytes taken as a show-dialog request must give a box that fills, lays itself out inside the
// work area and answers; the same bag as a show-popup request gives a popup that counts down and closes;
// descriptions 1 and 2 with elements missing or sizes of 0, negative or huge change nothing of that.
//
// Input: one byte of choices, then a serialized bag: the request itself, and under key 201 the indices of
// description elements to drop, under 202 offsets for the element of index 203, under 204 a size for the
// descriptions' size keys.
//
// Inputs stop at 8 KB (simple_dialog.options): a word of 8 K characters is already wider than any screen,
// and a box wraps, measures and draws its lines the same way whatever the text's length. Longer texts only
// cost time: with texts of 64 K a third of the corpus grew to that length and spent its runs shaping
// glyphs line by line. The text element's own tests take longer texts.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/gui/draw/text_engine.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/popups/routed_popups_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/fake_skin_engine_testutil.h"
#include "console/skin/skin_manager.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "fuzz/fuzz_pixel_stores.h"

namespace pls {
namespace {

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The code-built descriptions 1 and 2, as every skin load makes them.
const CParamBag& built(int number) {
  static const std::vector<CParamBag> descriptions = [] {
    CSkinManager skin(nullptr);
    skin.BuildSimpleDialogTemplate();
    skin.BuildPopupDialogTemplate();
    return std::vector<CParamBag>{skin.GetWindowDescription(1), skin.GetWindowDescription(2)};
  }();
  return descriptions[number == 2 ? 1 : 0];
}

// A description with the input's changes: elements dropped, one element's offsets, the size keys. An input
// that changes nothing gets the built description as it is, not taken apart and put together again.
CParamBag changed(int number, const CParamBag& input) {
  const bool offsets = input.Get(203).GetLength() == 1 && input.Get(202).GetLength() == 16;
  if (input.Get(201).GetLength() == 0 && !offsets && input.Get(204).GetLength() != 8) return built(number);
  CParamBag d = built(number);
  const CParamBag children = d.Get(toolkit_keys::children).GetBag();
  std::vector<CParamBag> kept;
  const std::string drop = input.Get(201).GetBytes();
  for (int i = 1; i <= static_cast<int>(children.GetCount()); ++i) {
    bool dropped = false;
    for (unsigned char b : drop) dropped |= b % (children.GetCount() + 1) == static_cast<size_t>(i);
    if (dropped) continue;
    CParamBag child = children.Get(i).GetBag();
    if (input.Get(203).GetLength() == 1 &&
        input.Get(203).GetByte() % children.GetCount() + 1 == static_cast<size_t>(i) &&
        input.Get(202).GetLength() == 16)
      child.Set(CParamValue(toolkit_keys::offsets, input.Get(202).GetRect()));
    kept.push_back(child);
  }
  CParamBag list;
  for (size_t i = 0; i < kept.size(); ++i) list.Set(CParamValue(static_cast<int>(i + 1), kept[i].Serialize()));
  d.Set(CParamValue(toolkit_keys::children, list.Serialize()));
  if (input.Get(204).GetLength() == 8) {
    d.Set(CParamValue(toolkit_keys::dialog_max_size, input.Get(204).GetPoint()));
    d.Set(CParamValue(toolkit_keys::dialog_default_size, input.Get(204).GetPoint()));
  }
  return d;
}

// Texts are their ids; the boxes' descriptions come from the input.
class fuzz_skin : public testing::table_skin_engine {
 public:
  fuzz_skin() { unknown_text_is_id = true; }
  std::wstring GetPicturePath(const std::wstring& id) override { return L"skin:" + id; }
  int32_t GetSkinVersion() override { return 1; }
  CParamBag GetWindowDescription(int32_t number) override { return number == 2 ? popup : box; }
  CParamBag GetWindowDescriptionByName(const std::wstring&) override { return box; }
  CParamBag box, popup;
};

class fuzz_shell : public testing::fake_engine {
 public:
  using fake_engine::fake_engine;
  ISkinEngine* GetSkinEngine() override { return &skin; }
  int SendMessage(int message, int code, CParamBag* bag) override {
    for (IGUIModule* m : modules) m->HandleMessage(message, code, bag);
    return 0;
  }
  void PostAction(ISelfDestroyerGUIEngine* action) override { action->DestroySelf(); }
  fuzz_skin skin;
  std::vector<IGUIModule*> modules;
};

using testing::routed_popups;

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choices = data[0];
  CParamBag request;
  request.Parse(reinterpret_cast<const char*>(data + 1), size - 1);

  static testing::test_image_engine* images = [] {
    auto* e = new testing::test_image_engine;
    for (const wchar_t* name : {L"skin:question_icon", L"skin:warning_icon", L"skin:a.png"})
      e->add(name, 32, 32, RGB(0, 90, 200), RGB(0, 0, 0));
    return e;
  }();
  testing::use_test_factory();
  fuzzing::keep_bitmap_stores();
  static HWND owner = [] {
    HWND h = CreateWindowExW(0, L"#32770", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 900, 300, 500, 400, nullptr,
                             nullptr, nullptr, nullptr);
    return h;
  }();

  fuzz_shell shell(images);
  shell.skin.box = changed(1, request);
  shell.skin.popup = changed(2, request);
  {
    CSimpleDialogsModule boxes(&shell);
    routed_popups popups(&shell);
    shell.modules = {&boxes, &popups};

    if (choices & 1) request.Set(CParamValue(3, gui::id_from_handle(owner)));
    const int type = request.Get(1).GetInt();
    request.SetCode(MM_SHOW_SIMPLE_DIALOG);
    shell.SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &request);
    pump();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    for (int id : {request.Get(2).GetInt(), 0}) {
      HWND box = boxes.FindDialogWindow(id);
      if (!box || !IsWindow(box)) continue;
      RECT r{};
      GetWindowRect(box, &r);
      // A box that laid itself out stands inside the work area.
      if (type > 0 && type < 100 &&
          (r.left < work.left || r.top < work.top || r.right > work.right || r.bottom > work.bottom))
        std::abort();
      static const int ways[] = {IDOK, IDCANCEL, 125, 126, 127, 121, 128};
      SendMessageW(box, WM_COMMAND, MAKEWPARAM(ways[(choices >> 1) % 7], 0), 0);
      pump();
    }

    request.SetCode(MM_SHOW_POPUP);
    shell.SendMessage(bus_module_message, MM_SHOW_POPUP, &request);
    pump();
    for (int tick = 0; tick < (choices >> 5); ++tick) popups.OnTimer();
    shell.SendMessage(bus_module_message, MM_HIDE_DIALOGS, nullptr);
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    pump();
    shell.modules.clear();
  }
  ReleaseWaitingNow();
  // What the engine recorded goes with the input that made it: kept to the next input, it would count as
  // memory this input kept and have every input checked again for leaks.
  images->clear_records();
  // The same for the widths and shaped lines kept for the texts this input showed.
  gui::forget_kept_texts();
  return 0;
}

}  // namespace pls
