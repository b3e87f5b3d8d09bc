// Menu descriptions come from skins: any bytes taken as a menu description bag must build a menu (or
// none) without crashing, and measuring every entry, drawing it and choosing every command must stay
// inside the menu's own entries.
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "console/gui/draw/win_draw.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/param_bag.h"
#include "console/skin/image_engine.h"
#include "console/skin/menu/skin_popup_menu.h"

namespace pls {
namespace {

void visit(CSkinPopupMenu& top, CSkinPopupMenu& menu, HDC canvas, int depth) {
  if (depth > menu_max_depth) std::abort();
  LRESULT r = 0;
  for (size_t i = 0; i < menu.count(); ++i) {
    const CSkinMenuItem* entry = menu.entry(i);
    if (!entry) std::abort();
    if (entry->separator()) continue;
    MEASUREITEMSTRUCT mi{ODT_MENU, 0, static_cast<UINT>(entry->id()), 0, 0, reinterpret_cast<ULONG_PTR>(entry)};
    if (!top.ProcessWindowMessage(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi), r)) std::abort();
    DRAWITEMSTRUCT di{ODT_MENU,
                      0,
                      static_cast<UINT>(entry->id()),
                      ODA_DRAWENTIRE,
                      ODS_SELECTED | ODS_CHECKED,
                      nullptr,
                      canvas,
                      RECT{0, 0, static_cast<LONG>(std::min<UINT>(mi.itemWidth, 300)),
                           static_cast<LONG>(std::min<UINT>(mi.itemHeight, 40))},
                      reinterpret_cast<ULONG_PTR>(entry)};
    top.ProcessWindowMessage(nullptr, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di), r);
    (void)menu.GetItemCommand(static_cast<UINT>(entry->id()));
    top.ProcessWindowMessage(nullptr, WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(entry->id())) & 0xFFFF, 0, r);
    if (CSkinPopupMenu* sub = entry->sub_menu()) visit(top, *sub, canvas, depth + 1);
  }
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CParamBag description;
  description.Parse(reinterpret_cast<const char*>(data), size);
  static CImageEngine images(nullptr);
  // The shell of the tests, one per input so that what it records goes with the input.
  testing::fake_engine shell(&images);
  static HDC canvas = [] {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 300, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    return dc;
  }();
  CSkinPopupMenu menu(&shell, nullptr, description, true);
  if (!menu.handle()) {
    if (menu.count() != 0) std::abort();
    return 0;
  }
  LRESULT r = 0;
  if (!menu.ProcessWindowMessage(nullptr, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu.handle()), 0, r))
    std::abort();
  visit(menu, menu, canvas, 0);
  (void)menu.FindItemByText(L"exit");
  menu.ProcessWindowMessage(nullptr, WM_EXITMENULOOP, 0, 0, r);
  return 0;
}

}  // namespace pls
