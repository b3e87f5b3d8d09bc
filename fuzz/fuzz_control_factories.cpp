// Window descriptions come from skins in user folders: any bytes taken as a description bag must build,
// through each of the console's three element creators, a top-level test container and everything its
// children name (settings bars, trees, radio groups and containers inheriting their creators among them),
// lay it out, re-apply it and delete it all; the same bag as one child node of each creator gives an
// element or null, and the element goes with no leak.
//
// Input: the serialized bag.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/gui/window/win_window.h"
#include "console/main/factories/control_factories.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

// The top-level window keeps a size of its own: only what is inside comes from the input.
CParamBag as_top(CParamBag bag) {
  bag.SetCode(31);
  bag.Set(CParamValue(3, rect32{0, 0, 160, 100}));
  return bag;
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

void check_children(IContainerTS* container, int depth) {
  if (depth > 80) std::abort();
  for (int i = 0; i < container->GetChildCount(); ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) std::abort();
    if (auto* nested = dynamic_cast<IContainerTS*>(child)) check_children(nested, depth + 1);
  }
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CParamBag bag;
  bag.Parse(reinterpret_cast<const char*>(data), size);

  static testing::test_image_engine* images = [] {
    auto* e = new testing::test_image_engine;
    e->add(L"skin:a.png", 20, 10, RGB(200, 0, 0), RGB(0, 0, 0));
    return e;
  }();
  static testing::fake_engine shell(images);
  UseSkinControls();
  for (ChildCreator creator : {&CreateSkinControl, &CreateSettingsControl, &CreateMainDialogControl}) {
    {
      testing::test_top_container top(&shell, as_top(bag), creator);
      check_children(&top, 0);
      ShowWindow(top.m_hWnd, SW_SHOW);
      for (SIZE s : {SIZE{160, 100}, SIZE{17, 3}}) {
        SetWindowPos(top.m_hWnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateWindow(top.m_hWnd);
        pump();
      }
      std::unique_ptr<IObjectTS> single(creator(&top, bag));
      if (single) {
        single->Place(RECT{0, 0, 100, 50}, TRUE);
        single->Show(TRUE);
      }
      pump();
      single.reset();
      top.ApplyDescription(as_top(bag));
      check_children(&top, 0);
      UpdateWindow(top.m_hWnd);
      pump();
    }
    pump();
  }
  // What the shell and the image engine recorded goes with the input that made it: kept to the next input,
  // it would count as memory this input kept and have every input checked again for leaks.
  shell.clear_messages();
  images->clear_records();
  return 0;
}

}  // namespace pls
