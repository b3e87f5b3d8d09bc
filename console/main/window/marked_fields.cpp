// Red text for the controls the server rejected in the last apply of a settings page; a marked container
// passes the colour to its children that have windows.
#include "console/main/window/main_dlg.h"
#include "console/platform/draw/win_draw.h"

namespace pls {

namespace {

// True when a windowed descendant of `container` (through windowless nested containers too) is `window`.
bool HasChildWindow(IContainerTS* container, HWND window) {
  for (int i = 0, n = container->GetChildCount(); i < n; ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) continue;
    if (child->HasWindow() && child->GetHwnd() == window) return true;
    if (child->IsContainer())
      if (auto* nested = dynamic_cast<IContainerTS*>(child); nested && HasChildWindow(nested, window)) return true;
  }
  return false;
}

}  // namespace

LRESULT CMainDlg::OnCtlColor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  HWND window = reinterpret_cast<HWND>(lParam);
  for (HWND marked : marked_controls_) {
    bool match = window && marked == window;
    if (!match && window && marked) {
      IObjectTS* object = FindChildByHwnd(marked);
      auto* container = object && object->IsContainer() ? dynamic_cast<IContainerTS*>(object) : nullptr;
      match = container && HasChildWindow(container, window);
    }
    if (!match) continue;
    HDC dc = reinterpret_cast<HDC>(wParam);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 0, 0));
    return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  }
  // The default colours: the base's own handling goes on.
  handled = FALSE;
  return 0;
}

}  // namespace pls
